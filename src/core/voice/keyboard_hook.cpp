#include "core/voice/keyboard_hook.h"

namespace pindle {

// Placeholder until the trigger key lands.
Status install_right_alt_hook(const AppHandle&) { return fail("keyboard hook not available"); }
void on_global_shortcut(const AppHandle&, const std::string&, ShortcutState) {}

}  // namespace pindle
