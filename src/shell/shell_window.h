#pragma once

#include <QObject>
#include <QString>
#include <QWidget>

#include "core/app/app_handle.h"

class QWebChannel;
class QWebEngineView;

namespace pindle {

class QtApp;
class WebPage;

// The native endpoint of one page's bridge, published on its web channel.
class BridgeEndpoint : public QObject {
    Q_OBJECT
public:
    BridgeEndpoint(QtApp& app, class ShellWindow& window);

public Q_SLOTS:
    void invoke(const QString& message);

private:
    QtApp& m_app;
    ShellWindow& m_window;
};

// A top-level window holding one web view.
class ShellWindow : public QWidget {
    Q_OBJECT
public:
    ShellWindow(QtApp& app, const WindowSpec& spec);

    const QString& label() const { return m_label; }
    WebPage& page() { return *m_page; }
    QWebEngineView& view() { return *m_view; }
    void load(const QString& page);

private:
    QString m_label;
    QWebEngineView* m_view = nullptr;
    WebPage* m_page = nullptr;
    QWebChannel* m_channel = nullptr;
};

}  // namespace pindle
