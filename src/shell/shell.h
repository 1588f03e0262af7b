#pragma once

// The window shell on Qt: builder with plugins, setup step, command handler, run until exit.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/app/app_handle.h"
#include "core/app/command_table.h"
#include "core/config/app_context.h"
#include "core/services/platform_services.h"

namespace pindle {

class QtApp;

// A platform service added to the shell. Plugins are set up in the order they were added,
// before the event loop starts.
class Plugin {
public:
    virtual ~Plugin() = default;
    virtual std::string name() const = 0;
    virtual Status setup(QtApp& app) = 0;
};

using SetupStep = std::function<Status(const AppHandle&)>;
using CommandHandler = std::function<bool(const AppHandle&, CommandRequest)>;

class ShellBuilder {
public:
    ShellBuilder& plugin(std::unique_ptr<Plugin> plugin);
    ShellBuilder& setup(SetupStep step);
    ShellBuilder& invoke_handler(CommandHandler handler);
    // Makes the platform's services once the display is known, so that their own X
    // connections open the display Qt shows on.
    ShellBuilder& platform(std::function<std::unique_ptr<PlatformServices>()> make);

    // Builds the application and runs its event loop; returns the exit code. Fatal start-up
    // errors are written to stderr and give 101.
    int run(AppContext context, int argc, char** argv);

private:
    std::vector<std::unique_ptr<Plugin>> m_plugins;
    SetupStep m_setup;
    CommandHandler m_handler;
    std::function<std::unique_ptr<PlatformServices>()> m_make_platform;
};

// The exit code of every fatal start-up error.
inline constexpr int FATAL_EXIT_CODE = 101;

}  // namespace pindle
