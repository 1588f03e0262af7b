/*
 * Builds the shell's plugins. Three of them only carry a name and do nothing at setup. The
 * global-shortcut plugin fails setup when the platform has no shortcut service; otherwise it
 * passes fired shortcuts on to the given handler.
 */
#include "shell/plugins.h"

#include "core/services/global_shortcuts.h"
#include "shell/qt_app.h"

namespace pindle {

namespace {

class RegisteredOnly final : public Plugin {
public:
    explicit RegisteredOnly(std::string name) : m_name(std::move(name)) {}
    std::string name() const override { return m_name; }
    Status setup(QtApp&) override { return Ok{}; }

private:
    std::string m_name;
};

// Hands the service's fired shortcuts to the application's handler.
class GlobalShortcutPlugin final : public Plugin {
public:
    explicit GlobalShortcutPlugin(GlobalShortcutCallback handler) : m_handler(std::move(handler)) {}
    std::string name() const override { return "global-shortcut"; }
    Status setup(QtApp& app) override {
        GlobalShortcuts* service = app.global_shortcuts();
        if (!service) return fail("no global-shortcut service on this platform");
        // The callback holds only a weak handle, so it does not keep the application alive. A
        // shortcut fired after the application is gone is ignored, and the handler then gets no
        // call.
        std::weak_ptr<Application> weak = app.handle();
        service->set_handler([weak, handler = m_handler](const Shortcut& shortcut, ShortcutState state) {
            if (auto strong = weak.lock()) handler(strong, shortcut, state);
        });
        return Ok{};
    }

private:
    GlobalShortcutCallback m_handler;
};

}  // namespace

std::unique_ptr<Plugin> autostart_plugin() { return std::make_unique<RegisteredOnly>("autostart"); }
std::unique_ptr<Plugin> clipboard_plugin() { return std::make_unique<RegisteredOnly>("clipboard-manager"); }
std::unique_ptr<Plugin> global_shortcut_plugin(GlobalShortcutCallback handler) {
    return std::make_unique<GlobalShortcutPlugin>(std::move(handler));
}
std::unique_ptr<Plugin> link_opener_plugin() { return std::make_unique<RegisteredOnly>("opener"); }

}  // namespace pindle
