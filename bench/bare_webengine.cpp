// The baseline of the start-up benchmark: a bare Qt WebEngine program that loads two empty
// pages from a custom scheme into two hidden windows, as the real program does.
#include <QApplication>
#include <QBuffer>
#include <QWebEnginePage>
#include <QWebEngineProfile>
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

}  // namespace

int main(int argc, char** argv) {
    QWebEngineUrlScheme scheme("bare");
    scheme.setSyntax(QWebEngineUrlScheme::Syntax::Host);
    scheme.setFlags(QWebEngineUrlScheme::SecureScheme);
    QWebEngineUrlScheme::registerScheme(scheme);
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    auto* profile = new QWebEngineProfile(QStringLiteral("bare"));
    profile->installUrlSchemeHandler("bare", new EmptyPage(profile));

    QWebEngineView settings;
    settings.setPage(new QWebEnginePage(profile, &settings));
    settings.resize(800, 600);
    settings.load(QUrl("bare://localhost/index.html"));

    QWebEngineView indicator;
    indicator.setWindowFlags(Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::Tool);
    indicator.setPage(new QWebEnginePage(profile, &indicator));
    indicator.setFixedSize(190, 120);
    indicator.load(QUrl("bare://localhost/index.html?window=indicator"));

    const int code = QApplication::exec();
    delete settings.page();
    delete indicator.page();
    delete profile;
    return code;
}
