#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>

#include "core/app/app_handle.h"
#include "core/services/platform_services.h"

namespace pindle {

// The platform services as the application's tasks reach them. Each call passes a gate that
// the shell closes once its event loop has ended; the services are then released on the main
// thread, after the calls inside have come out (each is bounded by its own time-out). A call
// that comes later fails as one made without a running application. HTTP calls are not waited
// for: each keeps the client alive until it ends, so that quit never waits for a stalled one.
class PlatformGate {
public:
    explicit PlatformGate(std::unique_ptr<PlatformServices> services);
    ~PlatformGate();
    PlatformGate(const PlatformGate&) = delete;
    PlatformGate& operator=(const PlatformGate&) = delete;

    // The gated services; null where the platform lacks one. The keyboard hook and the
    // shortcuts are the main thread's and are not gated; both are null once released.
    const Platform& platform() const { return m_platform; }
    GlobalShortcuts* global_shortcuts() const { return m_shortcuts; }
    PlatformServices* services() const { return m_services.get(); }

    // On the main thread, after the event loop: closes the gate, waits for the calls inside,
    // then stops the keyboard hook, drops the shortcuts and releases the services.
    void release();

    // Entered for the length of one call; false when closed.
    class Pass {
    public:
        explicit Pass(PlatformGate& gate);
        ~Pass();
        Pass(const Pass&) = delete;
        Pass& operator=(const Pass&) = delete;
        explicit operator bool() const { return m_entered; }

    private:
        PlatformGate& m_gate;
        bool m_entered;
    };

private:
    class Secrets;
    class GatedMicrophone;
    class Http;

    std::unique_ptr<PlatformServices> m_services;
    Platform m_platform;
    GlobalShortcuts* m_shortcuts = nullptr;
    std::unique_ptr<Secrets> m_secrets;
    std::unique_ptr<GatedMicrophone> m_microphone;
    std::unique_ptr<Http> m_http;

    std::mutex m_mutex;
    std::condition_variable m_left;
    bool m_open = true;
    int m_inside = 0;
};

}  // namespace pindle
