#pragma once

namespace pindle {

// Assembles the shell with its services, setup step and command table, builds the
// application context on its own thread, and runs until exit. Returns the exit code.
int run(int argc, char** argv);

}  // namespace pindle
