#pragma once

#include <QWebEngineUrlSchemeHandler>

#include "core/config/embedded_files.h"

namespace pindle {

// Serves the embedded front end on the application's own origin, with no content policy.
class SchemeHandler : public QWebEngineUrlSchemeHandler {
public:
    SchemeHandler(const EmbeddedFileTable& table, QObject* parent)
        : QWebEngineUrlSchemeHandler(parent), m_table(table) {}
    void requestStarted(QWebEngineUrlRequestJob* job) override;

    // Must run before the QApplication exists.
    static void register_scheme();

private:
    const EmbeddedFileTable& m_table;
};

}  // namespace pindle
