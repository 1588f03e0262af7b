#include "shell/web_page.h"

#include <QTimer>
#include <QWebEngineSettings>

#include <utility>

#include "shell/origin.h"
#include "shell/qt_app.h"

namespace pindle {

namespace {

// How long a helper page may wait for its address. window.open with an address asks for it
// at once; one that never navigates (about:blank, javascript:, data:, no address) would
// otherwise keep its page and its renderer process for ever.
constexpr int HELPER_PAGE_LIFETIME_MS = 3000;

// Catches the address that window.open asks for and hands it on; never shows anything. It
// goes after its first address, whatever that is, after the page closes it, or when no
// address has come in time.
class ExternalOpenPage : public QWebEnginePage {
public:
    ExternalOpenPage(QtApp& app, QWebEngineProfile* profile, QObject* parent)
        : QWebEnginePage(profile, parent), m_app(app) {
        settings()->setUnknownUrlSchemePolicy(QWebEngineSettings::AllowAllUnknownUrlSchemes);
        connect(this, &QWebEnginePage::windowCloseRequested, this, &QObject::deleteLater);
        QTimer::singleShot(HELPER_PAGE_LIFETIME_MS, this, &QObject::deleteLater);
    }

protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType, bool) override {
        if (!std::exchange(m_handed_on, true)) m_app.open_external(url);
        deleteLater();
        return false;
    }

private:
    QtApp& m_app;
    bool m_handed_on = false;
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
