#pragma once

namespace pindle {

// Ends the event loop with code 0 on SIGTERM and SIGINT (a session ending), so the web
// profile is written out as on a quit from the tray.
void quit_on_termination_signals();

}  // namespace pindle
