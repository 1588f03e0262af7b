/*
 * Registers the application's own URL scheme and answers its GET requests from the embedded file
 * table.
 */
#include "shell/scheme_handler.h"

#include <QBuffer>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlScheme>

#include "shell/embedded_assets.h"
#include "shell/origin.h"

namespace pindle {

void SchemeHandler::register_scheme() {
    QWebEngineUrlScheme scheme(OWN_SCHEME);
    scheme.setSyntax(QWebEngineUrlScheme::Syntax::Host);
    // No LocalAccessAllowed: the pages read no local file.
    scheme.setFlags(QWebEngineUrlScheme::SecureScheme | QWebEngineUrlScheme::CorsEnabled |
                    QWebEngineUrlScheme::ContentSecurityPolicyIgnored);
    QWebEngineUrlScheme::registerScheme(scheme);
}

void SchemeHandler::requestStarted(QWebEngineUrlRequestJob* job) {
    // Other origins and methods are denied before any lookup.
    if (!is_own_origin(job->requestUrl()) || job->requestMethod() != "GET") {
        job->fail(QWebEngineUrlRequestJob::RequestDenied);
        return;
    }
    // The address without its scheme and host, still percent-encoded, goes to resolve_page_path,
    // which reads the embedded table.
    const QByteArray path = job->requestUrl().toEncoded(QUrl::RemoveScheme | QUrl::RemoveAuthority);
    auto served = resolve_page_path(
        [this](std::string_view p) { return get_embedded_file(m_table, p); }, path.toStdString());
    if (!served) {
        job->fail(QWebEngineUrlRequestJob::UrlNotFound);
        return;
    }
    // The buffer is parented to the job, so it is freed with the job after the reply.
    auto* body = new QBuffer(job);
    body->setData(QByteArray::fromStdString(served.value().bytes));
    job->reply(QByteArray::fromStdString(served.value().content_type), body);
}

}  // namespace pindle
