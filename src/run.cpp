/*
 * Wires the shell with three named plugins, the global-shortcut plugin, the setup step, the
 * command dispatcher and the platform-services factory. It then builds the application context on
 * a thread with an 8 MiB stack and hands that context to the shell's event loop. If the thread
 * cannot start, or the context throws ContextError, the run ends with FATAL_EXIT_CODE before the
 * shell runs.
 */
#include "run.h"

#include <cstdio>
#include <optional>

#include "shell/embedded_assets.h"
#include "core/app/command_table.h"
#include "core/app/setup.h"
#include "core/app/tray_menu.h"
#include "core/config/app_context.h"
#include "core/voice/keyboard_hook.h"
#include "core/services/platform_services.h"
#include "shell/plugins.h"
#include "shell/shell.h"

namespace pindle {

int run(int argc, char** argv) {
    ShellBuilder builder;
    builder.plugin(autostart_plugin())
        .plugin(clipboard_plugin())
        .plugin(global_shortcut_plugin(on_global_shortcut))
        .plugin(link_opener_plugin())
        .setup(setup_app)
        .invoke_handler(dispatch_command)
        .platform(make_platform_services);

    std::optional<AppContext> context;
    constexpr size_t CONTEXT_STACK = 8u * 1024 * 1024;
    // The context is read only after this call has returned; the lambda writes into it through the
    // reference capture.
    Status started = run_on_thread_with_stack(CONTEXT_STACK, [&] {
        try {
            // A ContextError leaves context empty, which the check below turns into the fatal
            // exit.
            context.emplace(app_context_thread_main(embedded_assets()));
        } catch (const ContextError& e) {
            std::fprintf(stderr, "the context thread stopped: %s\n", e.what());
        }
    });
    if (!started) {
        std::fprintf(stderr, "unable to create thread with 8MiB stack: %s\n", started.error().c_str());
        return FATAL_EXIT_CODE;
    }
    if (!context) {
        std::fprintf(stderr, "the generated application context failed during creation\n");
        return FATAL_EXIT_CODE;
    }
    const int code = builder.run(std::move(*context), argc, argv);
    // The shell has stopped the hook and the tray is gone: the application can go now, on this
    // thread, unless a task still holds it.
    HOOK_APP_HANDLE.clear();
    drop_voice_cancel_item();
    return code;
}

}  // namespace pindle
