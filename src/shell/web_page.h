#pragma once

#include <QPointer>
#include <QWebEnginePage>

#include <functional>
#include <map>
#include <set>
#include <string>

#include "core/json_text.h"

namespace pindle {

class QtApp;

// A page of one of the application's windows. It stays on the own origin: links and new
// windows to http, https, mailto and tel go to the system's handler, anything else is refused.
class WebPage : public QWebEnginePage {
    Q_OBJECT
public:
    WebPage(QtApp& app, QString window_label, QWebEngineProfile* profile, QObject* parent);

    const QString& window_label() const { return m_label; }

    // Delivers one bridge message ({id, ok, value} or {event, id, payload}) to the page.
    void deliver(const Json& message);

    // Event subscriptions of this page.
    int64_t add_listener(const std::string& event);
    void remove_listener(const std::string& event, int64_t id);
    void emit_event(const std::string& event, const Json& payload);

protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool is_main_frame) override;
    QWebEnginePage* createWindow(WebWindowType type) override;
    void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel, const QString&, int,
                                  const QString&) override {}

private:
    QtApp& m_app;
    QString m_label;
    std::map<std::string, std::set<int64_t>> m_listeners;
    int64_t m_next_listener = 1;
};

}  // namespace pindle
