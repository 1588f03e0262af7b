/*
 * Turns shortcut texts into Shortcut values, grabs and releases them through the owned platform
 * grabber, and keeps the list of held ones under a mutex. The grabber's events come back through
 * deliver, which forwards only those of listed shortcuts to the current handler.
 */
#include "core/voice/shortcut_registry.h"

#include <algorithm>

namespace pindle {

ShortcutRegistry::ShortcutRegistry(std::unique_ptr<ShortcutGrabber> grabber)
    : m_grabber(std::move(grabber)) {
    // The listener captures this; the grabber is owned by the registry and destroyed with it.
    m_grabber->set_listener(
        [this](const Shortcut& shortcut, ShortcutState state) { deliver(shortcut, state); });
}

Status ShortcutRegistry::register_shortcut(std::string_view text) {
    auto shortcut = parse_shortcut(text);
    if (!shortcut) return fail(shortcut.error());
    {
        std::lock_guard lock(m_mutex);
        if (std::find(m_registered.begin(), m_registered.end(), shortcut.value()) !=
            m_registered.end())
            return fail(shortcut_already_registered_error(shortcut.value()));
    }
    // Grabbed with the mutex released; the shortcut joins the list only after the grab succeeds,
    // so a refused grab leaves the list unchanged.
    if (auto s = m_grabber->grab(shortcut.value()); !s) return s;
    std::lock_guard lock(m_mutex);
    m_registered.push_back(shortcut.value());
    return Ok{};
}

Status ShortcutRegistry::unregister_shortcut(std::string_view text) {
    auto shortcut = parse_shortcut(text);
    if (!shortcut) return fail(shortcut.error());
    {
        std::lock_guard lock(m_mutex);
        auto it = std::find(m_registered.begin(), m_registered.end(), shortcut.value());
        if (it == m_registered.end())
            return fail("shortcut " + shortcut_text_form(shortcut.value()) + " is not registered");
        // Removed before the ungrab, so events arriving in between are already dropped by deliver;
        // an ungrab failure still leaves it unlisted.
        m_registered.erase(it);
    }
    return m_grabber->ungrab(shortcut.value());
}

void ShortcutRegistry::set_handler(ShortcutHandler handler) {
    auto shared = std::make_shared<const ShortcutHandler>(std::move(handler));
    std::lock_guard lock(m_mutex);
    m_handler = std::move(shared);
}

void ShortcutRegistry::deliver(const Shortcut& shortcut, ShortcutState state) {
    std::shared_ptr<const ShortcutHandler> handler;
    {
        std::lock_guard lock(m_mutex);
        // An event still queued for a shortcut that was just unregistered is dropped.
        if (std::find(m_registered.begin(), m_registered.end(), shortcut) == m_registered.end())
            return;
        // The copied pointer keeps this handler alive while it runs outside the lock, even if
        // set_handler replaces it meanwhile.
        handler = m_handler;
    }
    // The second test skips a handler that holds an empty function.
    if (handler && *handler) (*handler)(shortcut, state);
}

}  // namespace pindle
