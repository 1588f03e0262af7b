// The baselines of the start-up benchmark: a bare Qt WebEngine program with the program's two
// hidden windows, without tray, credential store, key grabs or context thread.
//   bare_webengine               two empty pages from the scheme "bare"
//   bare_webengine <dist dir>    the built front end, read from disk, on the program's own
//                                scheme and addresses, with a web channel that never answers
#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QVBoxLayout>
#include <QWebChannel>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineSettings>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlScheme>
#include <QWebEngineUrlSchemeHandler>
#include <QWebEngineView>

namespace {

class EmptyPage : public QWebEngineUrlSchemeHandler {
public:
    using QWebEngineUrlSchemeHandler::QWebEngineUrlSchemeHandler;
    void requestStarted(QWebEngineUrlRequestJob* job) override {
        auto* body = new QBuffer(job);
        body->setData("<!doctype html><html><head><title></title></head><body></body></html>");
        job->reply("text/html", body);
    }
};

QByteArray content_type(const QString& path) {
    if (path.endsWith(".html")) return "text/html";
    if (path.endsWith(".js")) return "text/javascript";
    if (path.endsWith(".css")) return "text/css";
    if (path.endsWith(".svg")) return "image/svg+xml";
    return "application/octet-stream";
}

class DistFiles : public QWebEngineUrlSchemeHandler {
public:
    DistFiles(QString dir, QObject* parent) : QWebEngineUrlSchemeHandler(parent), m_dir(std::move(dir)) {}
    void requestStarted(QWebEngineUrlRequestJob* job) override {
        const QString path = job->requestUrl().path();
        QFile file(m_dir + path);
        if (path.contains("..") || !file.open(QIODevice::ReadOnly)) {
            job->fail(QWebEngineUrlRequestJob::UrlNotFound);
            return;
        }
        auto* body = new QBuffer(job);
        body->setData(file.readAll());
        job->reply(content_type(path), body);
    }

private:
    QString m_dir;
};

// Takes the page's requests and drops them, so the pages find their transport.
class SilentEndpoint : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
public Q_SLOTS:
    void invoke(const QString&) {}
};

// A window as the program builds it: a widget holding the view, the page on the profile.
class Window : public QWidget {
public:
    Window(QWebEngineProfile* profile, bool with_channel) {
        m_view = new QWebEngineView(this);
        m_page = new QWebEnginePage(profile, m_view);
        m_view->setPage(m_page);
        if (with_channel) {
            auto* channel = new QWebChannel(this);
            channel->registerObject(QStringLiteral("pindle"), new SilentEndpoint(this));
            m_page->setWebChannel(channel);
        }
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(m_view);
    }
    ~Window() override { delete m_page; }
    QWebEngineView* view() { return m_view; }
    void load(const QUrl& url) { m_page->load(url); }

private:
    QWebEngineView* m_view;
    QWebEnginePage* m_page;
};

}  // namespace

int main(int argc, char** argv) {
    const bool dist = argc > 1;
    const QByteArray name = dist ? "pindle" : "bare";
    QWebEngineUrlScheme scheme(name);
    scheme.setSyntax(QWebEngineUrlScheme::Syntax::Host);
    if (dist)
        scheme.setFlags(QWebEngineUrlScheme::SecureScheme | QWebEngineUrlScheme::LocalAccessAllowed |
                        QWebEngineUrlScheme::CorsEnabled |
                        QWebEngineUrlScheme::ContentSecurityPolicyIgnored);
    else
        scheme.setFlags(QWebEngineUrlScheme::SecureScheme);
    QWebEngineUrlScheme::registerScheme(scheme);
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    auto* profile = new QWebEngineProfile(QString::fromLatin1(name));
    if (dist)
        profile->installUrlSchemeHandler(
            name, new DistFiles(QDir(QString::fromLocal8Bit(argv[1])).absolutePath(), profile));
    else
        profile->installUrlSchemeHandler(name, new EmptyPage(profile));
    const QString origin = QString::fromLatin1(name) + "://localhost/";

    int code = 0;
    {
        Window settings(profile, dist);
        settings.resize(800, 600);
        settings.load(QUrl(origin + "index.html"));

        Window indicator(profile, dist);
        indicator.setWindowFlags(Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::Tool |
                                 Qt::WindowDoesNotAcceptFocus | Qt::NoDropShadowWindowHint);
        indicator.setAttribute(Qt::WA_ShowWithoutActivating);
        indicator.setAttribute(Qt::WA_TranslucentBackground);
        indicator.view()->setAttribute(Qt::WA_TranslucentBackground);
        indicator.setFixedSize(190, 120);
        indicator.load(QUrl(origin + "index.html?window=indicator"));

        code = QApplication::exec();
    }
    // The pages go before their profile.
    delete profile;
    return code;
}

#include "bare_webengine.moc"
