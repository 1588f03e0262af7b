#include "core/services/platform_services.h"
#include "platform/windows/win_secret_store.h"

#include "core/voice/shortcut_registry.h"
#include "platform/windows/win_global_shortcuts.h"
#include "platform/windows/win_http_client.h"
#include "platform/windows/win_keyboard_hook.h"
#include "platform/windows/win_microphone.h"

namespace pindle {

namespace {

class Services final : public PlatformServices {
public:
    // Made on the main thread: the shortcut window belongs to it.
    Services() : m_shortcuts(std::make_unique<WinHotkeyGrabber>()) {
        m_platform.secrets = m_secrets.get();
        m_platform.http = m_http.get();
        m_platform.microphone = &m_microphone;
        m_platform.keyboard_hook = &m_hook;
    }

    const Platform& platform() const override { return m_platform; }
    GlobalShortcuts* global_shortcuts() const override {
        return const_cast<ShortcutRegistry*>(&m_shortcuts);
    }
    std::shared_ptr<HttpClient> shared_http() const override { return m_http; }

private:
    std::unique_ptr<SecretStore> m_secrets = make_win_secret_store();
    std::shared_ptr<WinHttpClient> m_http = std::make_shared<WinHttpClient>();
    Platform m_platform;
    WinMicrophone m_microphone;
    WinKeyboardHook m_hook;
    ShortcutRegistry m_shortcuts;
};

}  // namespace

std::unique_ptr<PlatformServices> make_platform_services() { return std::make_unique<Services>(); }

}  // namespace pindle
