#pragma once

#include <QPointer>
#include <QSystemTrayIcon>

#include <map>
#include <memory>
#include <string>

#include "core/app/app_handle.h"

namespace pindle {

// Renders the tray model into a tray icon with its menu.
Result<std::map<std::string, std::shared_ptr<MenuItem>>> make_tray_icon(const AppHandle& app, TraySpec spec,
                                                                        QPointer<QSystemTrayIcon>& out);

}  // namespace pindle
