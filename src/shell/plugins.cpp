#include "shell/plugins.h"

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

class GlobalShortcutPlugin final : public Plugin {
public:
    explicit GlobalShortcutPlugin(ShortcutHandler handler) : m_handler(std::move(handler)) {}
    std::string name() const override { return "global-shortcut"; }
    Status setup(QtApp&) override { return Ok{}; }

private:
    ShortcutHandler m_handler;
};

}  // namespace

std::unique_ptr<Plugin> autostart_plugin() { return std::make_unique<RegisteredOnly>("autostart"); }
std::unique_ptr<Plugin> clipboard_plugin() { return std::make_unique<RegisteredOnly>("clipboard-manager"); }
std::unique_ptr<Plugin> global_shortcut_plugin(ShortcutHandler handler) {
    return std::make_unique<GlobalShortcutPlugin>(std::move(handler));
}
std::unique_ptr<Plugin> link_opener_plugin() { return std::make_unique<RegisteredOnly>("opener"); }

}  // namespace pindle
