#pragma once

#include <memory>
#include <mutex>
#include <vector>

#include "core/services/global_shortcuts.h"

namespace pindle {

// The global-shortcut service on top of a platform's grabber: reads the texts, refuses what
// this program holds already, and passes on events of registered shortcuts only.
class ShortcutRegistry final : public GlobalShortcuts {
public:
    explicit ShortcutRegistry(std::unique_ptr<ShortcutGrabber> grabber);

    Status register_shortcut(std::string_view text) override;
    Status unregister_shortcut(std::string_view text) override;
    void set_handler(ShortcutHandler handler) override;

private:
    void deliver(const Shortcut& shortcut, ShortcutState state);

    std::unique_ptr<ShortcutGrabber> m_grabber;
    std::mutex m_mutex;  // guards the two members below; never held while calling out
    std::vector<Shortcut> m_registered;
    std::shared_ptr<const ShortcutHandler> m_handler;
};

}  // namespace pindle
