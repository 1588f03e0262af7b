/*
 * Creates the indicator window, then the tray, returning the first failure unchanged; the hook's
 * result never fails setup.
 */
#include "core/app/setup.h"

#include "core/app/tray_menu.h"
#include "core/voice/keyboard_hook.h"
#include "core/voice/windows.h"

namespace pindle {

Status setup_app(const AppHandle& app) {
    if (auto s = create_indicator_window(app); !s) return s;
    if (auto s = build_tray(app); !s) return s;
    (void)install_right_alt_hook(app);
    return Ok{};
}

}  // namespace pindle
