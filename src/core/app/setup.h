#pragma once

#include "core/app/app_handle.h"
#include "core/result.h"

namespace pindle {

// The one-time setup step, run on the main thread once the settings window exists:
// the indicator window, the tray, then the right-Alt hook (whose failure is ignored).
Status setup_app(const AppHandle& app);

}  // namespace pindle
