#pragma once

#include <QString>
#include <QUrl>

namespace pindle {

// The application's own origin: a custom scheme served from the embedded front end.
inline constexpr char OWN_SCHEME[] = "pindle";
inline constexpr char OWN_HOST[] = "localhost";

inline QUrl own_url(const QString& page) {
    return QUrl(QStringLiteral("pindle://localhost/") + page);
}

inline bool is_own_origin(const QUrl& url) {
    return url.scheme() == QLatin1String(OWN_SCHEME) && url.host() == QLatin1String(OWN_HOST) &&
           url.port() == -1 && url.userInfo().isEmpty();
}

}  // namespace pindle
