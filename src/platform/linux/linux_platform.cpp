/*
 * Builds the Linux platform services: a secret store, a shared HTTP client, a pulse microphone, an
 * X11 keyboard hook and a shortcut registry that owns an X11 grabber. The constructor points
 * Platform's fields at objects this class owns, so those pointers are good only while the Services
 * object lives. watch_descriptors hooks the grabber's X connection into the application's loop.
 */
#include "core/services/platform_services.h"
#include "platform/linux/linux_secret_store.h"

#include "core/voice/shortcut_registry.h"
#include "platform/linux/linux_microphone.h"
#include "platform/linux/x11_global_shortcuts.h"
#include "platform/linux/x11_keyboard_hook.h"

#include "platform/linux/curl_http_client.h"

namespace pindle {

namespace {

class Services final : public PlatformServices {
public:
    Services() {
        m_platform.secrets = m_secrets.get();
        m_platform.http = m_http.get();
        auto grabber = std::make_unique<X11ShortcutGrabber>();
        // The raw pointer is taken before ownership moves into the registry, and stays valid for
        // as long as m_shortcuts holds the grabber.
        m_grabber = grabber.get();
        m_shortcuts = std::make_unique<ShortcutRegistry>(std::move(grabber));
        m_platform.microphone = &m_microphone;
        m_platform.keyboard_hook = &m_hook;
    }

    const Platform& platform() const override { return m_platform; }
    GlobalShortcuts* global_shortcuts() const override { return m_shortcuts.get(); }
    std::shared_ptr<HttpClient> shared_http() const override { return m_http; }
    void watch_descriptors(Application& app) override {
        // Shortcut events go to the handler on the main thread; the keyboard hook serves its
        // connection on a thread of its own.
        if (int fd = m_grabber->fd(); fd >= 0) app.watch_readable(fd, [this] { m_grabber->dispatch(); });
    }

private:
    std::unique_ptr<SecretStore> m_secrets = make_linux_secret_store();
    std::shared_ptr<CurlHttpClient> m_http = std::make_shared<CurlHttpClient>();
    Platform m_platform;
    PulseMicrophone m_microphone;
    X11KeyboardHook m_hook;
    // Borrowed from m_shortcuts, which owns the grabber; m_shortcuts is declared after it, so it
    // is destroyed first.
    X11ShortcutGrabber* m_grabber = nullptr;
    std::unique_ptr<ShortcutRegistry> m_shortcuts;
};

}  // namespace

std::unique_ptr<PlatformServices> make_platform_services() { return std::make_unique<Services>(); }

}  // namespace pindle
