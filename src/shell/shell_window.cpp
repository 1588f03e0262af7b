#include "shell/shell_window.h"

#include <QJsonDocument>
#include <QVBoxLayout>
#include <QWebChannel>
#include <QWebEngineSettings>
#include <QWebEngineView>

#include <optional>
#include <string>

#include "shell/origin.h"
#include "shell/qt_app.h"
#include "shell/web_page.h"

namespace pindle {

namespace {

// The bounds of a page's request. The pages send a few hundred bytes, nested a few levels; a
// request past these is refused before it is parsed.
constexpr size_t REQUEST_MIB = 8;
constexpr JsonBounds REQUEST_BOUNDS{REQUEST_MIB * 1024 * 1024, 128};

// The answer to a request past REQUEST_BOUNDS.
const std::string& refused_request_text() {
    static const std::string text = "invalid request: larger than " + std::to_string(REQUEST_MIB) +
                                    " MiB or nested deeper than " + std::to_string(REQUEST_BOUNDS.max_depth) +
                                    " levels";
    return text;
}

// The id of a request in the form the pages send it, {"id":<number>,...}, read without the
// rest, so that a request refused unparsed is answered all the same.
std::optional<Json> leading_id(const QString& message) {
    static const QString head = QStringLiteral("{\"id\":");
    if (!message.startsWith(head)) return std::nullopt;
    qsizetype end = head.size();
    while (end < message.size() && end - head.size() < 15 && message[end] >= u'0' && message[end] <= u'9') ++end;
    if (end == head.size() || end == message.size() || (message[end] != u',' && message[end] != u'}'))
        return std::nullopt;
    return Json(message.mid(head.size(), end - head.size()).toLongLong());
}

}  // namespace

BridgeEndpoint::BridgeEndpoint(QtApp& app, ShellWindow& window)
    : QObject(&window), m_app(app), m_window(window) {}

void BridgeEndpoint::invoke(const QString& message) {
    // Only the application's own pages may call; the page may have been navigated elsewhere.
    if (!is_own_origin(m_window.page().url())) return;
    // Counted in UTF-16 units first, so that a huge text is not converted either.
    std::string text;
    if (static_cast<size_t>(message.size()) <= REQUEST_BOUNDS.max_bytes) text = message.toStdString();
    if (text.empty() || !within_json_bounds(text, REQUEST_BOUNDS)) {
        if (auto id = leading_id(message))
            m_app.answer(m_window, *id, fail(refused_request_text()));
        return;
    }
    Json request = Json::parse(text, nullptr, false);
    if (request.is_discarded() || !request.is_object()) return;
    m_app.handle_invoke(m_window, request);
}

ShellWindow::ShellWindow(QtApp& app, const WindowSpec& spec)
    : QWidget(nullptr), m_label(QString::fromStdString(spec.label)) {
    Qt::WindowFlags flags = Qt::Window;
    if (!spec.decorations) flags |= Qt::FramelessWindowHint;
    if (spec.always_on_top) flags |= Qt::WindowStaysOnTopHint;
    if (spec.skip_taskbar) flags |= Qt::Tool;
    if (!spec.focusable) flags |= Qt::WindowDoesNotAcceptFocus;
    if (!spec.shadow) flags |= Qt::NoDropShadowWindowHint;
    setWindowFlags(flags);
    if (!spec.focusable) setAttribute(Qt::WA_ShowWithoutActivating);
    if (spec.transparent) setAttribute(Qt::WA_TranslucentBackground);
    setWindowTitle(QString::fromStdString(spec.title));

    const QSize size(static_cast<int>(spec.width), static_cast<int>(spec.height));
    if (spec.resizable) resize(size);
    else setFixedSize(size);

    m_view = new QWebEngineView(this);
    m_page = new WebPage(app, m_label, app.profile(), m_view);
    m_view->setPage(m_page);
    QWebEngineSettings* settings = m_page->settings();
    settings->setAttribute(QWebEngineSettings::JavascriptCanAccessClipboard, true);
    settings->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, false);
    settings->setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls, false);
    settings->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, true);
    // Every address of another scheme comes to the page's navigation check, which alone
    // decides what the system's handler opens.
    settings->setUnknownUrlSchemePolicy(QWebEngineSettings::AllowAllUnknownUrlSchemes);
    if (spec.transparent) m_view->setAttribute(Qt::WA_TranslucentBackground);
    m_view->setContextMenuPolicy(Qt::NoContextMenu);

    m_channel = new QWebChannel(this);
    m_channel->registerObject(QStringLiteral("pindle"), new BridgeEndpoint(app, *this));
    m_page->setWebChannel(m_channel);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_view);
    load(QString::fromStdString(spec.page));
}

void ShellWindow::load(const QString& page) { m_page->load(own_url(page)); }

}  // namespace pindle
