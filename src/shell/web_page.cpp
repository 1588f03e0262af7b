#include "shell/web_page.h"

#include <QWebEngineSettings>

#include "shell/origin.h"
#include "shell/qt_app.h"

namespace pindle {

namespace {

// Catches the address that window.open asks for and hands it on; never shows anything.
class ExternalOpenPage : public QWebEnginePage {
public:
    ExternalOpenPage(QtApp& app, QWebEngineProfile* profile, QObject* parent)
        : QWebEnginePage(profile, parent), m_app(app) {
        settings()->setUnknownUrlSchemePolicy(QWebEngineSettings::AllowAllUnknownUrlSchemes);
    }

protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType, bool) override {
        m_app.open_external(url);
        deleteLater();
        return false;
    }

private:
    QtApp& m_app;
};

}  // namespace

WebPage::WebPage(QtApp& app, QString window_label, QWebEngineProfile* profile, QObject* parent)
    : QWebEnginePage(profile, parent), m_app(app), m_label(std::move(window_label)) {}

void WebPage::deliver(const Json& message) {
    const std::string text = message.dump(-1, ' ', false, Json::error_handler_t::replace);
    runJavaScript(QStringLiteral("globalThis.__pindleBridge&&__pindleBridge.deliver(%1)")
                      .arg(QString::fromStdString(text)));
}

int64_t WebPage::add_listener(const std::string& event) {
    const int64_t id = m_next_listener++;
    m_listeners[event].insert(id);
    return id;
}

void WebPage::remove_listener(const std::string& event, int64_t id) {
    if (auto it = m_listeners.find(event); it != m_listeners.end()) it->second.erase(id);
}

void WebPage::emit_event(const std::string& event, const Json& payload) {
    auto it = m_listeners.find(event);
    if (it == m_listeners.end()) return;
    for (int64_t id : it->second) deliver(Json{{"event", event}, {"id", id}, {"payload", payload}});
}

bool WebPage::acceptNavigationRequest(const QUrl& url, NavigationType, bool is_main_frame) {
    if (is_own_origin(url)) return true;
    if (is_main_frame) m_app.open_external(url);
    return false;
}

QWebEnginePage* WebPage::createWindow(WebWindowType) {
    return new ExternalOpenPage(m_app, profile(), this);
}

}  // namespace pindle
