/*
 * Wraps each platform service so that a task's call first takes a Pass, which counts the call in
 * only while the gate is open. release closes the gate and waits for that count to reach zero. It
 * then clears the hook and shortcuts, lets go of the HTTP client and drops the services. Secrets
 * reopen the real entry on every operation. The microphone answers false once the gate is closed.
 * HTTP calls skip the gate: each copies the shared client under its own lock.
 */
#include "shell/platform_gate.h"

#include <string>

#include "core/services/http_client.h"
#include "core/services/microphone.h"
#include "core/services/secret_store.h"
#include "shell/main_thread.h"

namespace pindle {

PlatformGate::Pass::Pass(PlatformGate& gate) : m_gate(gate) {
    std::lock_guard lock(gate.m_mutex);
    // Entry is decided once, under the lock. A pass taken after release has cleared m_open stays
    // unentered, and its destructor leaves the count alone.
    m_entered = gate.m_open;
    if (m_entered) ++gate.m_inside;
}

PlatformGate::Pass::~Pass() {
    if (!m_entered) return;
    std::lock_guard lock(m_gate.m_mutex);
    // Only the last call out wakes release, which waits for m_inside to reach zero.
    if (--m_gate.m_inside == 0) m_gate.m_left.notify_all();
}

// An entry opens the store's own entry anew for each call, inside the gate, so that nothing
// of the store outlives a call.
class PlatformGate::Secrets final : public SecretStore {
public:
    Secrets(PlatformGate& gate, SecretStore& store) : m_gate(gate), m_store(store) {}

    Result<std::unique_ptr<SecretEntry>> open(std::string_view service, std::string_view account) override {
        Pass pass(m_gate);
        if (!pass) return fail(MAIN_THREAD_GONE);
        // The real entry is opened here only so its error surfaces now. It is dropped at once, and
        // the Entry keeps just the service and account.
        if (auto opened = m_store.open(service, account); !opened) return fail(opened.error());
        return std::unique_ptr<SecretEntry>(new Entry(*this, std::string(service), std::string(account)));
    }

private:
    class Entry final : public SecretEntry {
    public:
        Entry(Secrets& store, std::string service, std::string account)
            : m_store(store), m_service(std::move(service)), m_account(std::move(account)) {}
        Result<std::optional<std::string>> read() override {
            return with_entry([](SecretEntry& e) { return e.read(); });
        }
        Status write(std::string_view text) override {
            return with_entry([text](SecretEntry& e) { return e.write(text); });
        }
        Result<Deletion> remove() override {
            return with_entry([](SecretEntry& e) { return e.remove(); });
        }

    private:
        template <class Op>
        auto with_entry(Op op) -> std::invoke_result_t<Op, SecretEntry&> {
            // Each operation passes the gate again, so an Entry kept past release fails with
            // MAIN_THREAD_GONE instead of reaching a released store.
            Pass pass(m_store.m_gate);
            if (!pass) return fail(MAIN_THREAD_GONE);
            auto entry = m_store.m_store.open(m_service, m_account);
            if (!entry) return fail(entry.error());
            return op(*entry.value());
        }

        Secrets& m_store;
        std::string m_service;
        std::string m_account;
    };

    PlatformGate& m_gate;
    SecretStore& m_store;
};

class PlatformGate::GatedMicrophone final : public Microphone {
public:
    GatedMicrophone(PlatformGate& gate, Microphone& microphone) : m_gate(gate), m_microphone(microphone) {}
    bool default_input_present() override {
        Pass pass(m_gate);
        // A closed gate reports no input without calling the real microphone.
        return pass && m_microphone.default_input_present();
    }

private:
    PlatformGate& m_gate;
    Microphone& m_microphone;
};

// Each call shares the client, so that it may end after the services: quit never waits for a
// stalled one.
class PlatformGate::Http final : public HttpClient {
public:
    explicit Http(std::shared_ptr<HttpClient> client) : m_client(std::move(client)) {}

    HttpResult get(const std::string& url, std::chrono::milliseconds total_timeout,
                   std::size_t max_body) override {
        std::shared_ptr<HttpClient> client;
        {
            std::lock_guard lock(m_mutex);
            // The copy is made under the lock. After release resets m_client, a call already
            // holding its copy still finishes, and later ones fail at the build step.
            client = m_client;
        }
        if (!client) return HttpFailure{HttpStep::build, MAIN_THREAD_GONE};
        return client->get(url, total_timeout, max_body);
    }

    void release() {
        std::lock_guard lock(m_mutex);
        m_client.reset();
    }

private:
    std::mutex m_mutex;
    std::shared_ptr<HttpClient> m_client;
};

PlatformGate::PlatformGate(std::unique_ptr<PlatformServices> services) : m_services(std::move(services)) {
    // Without services, m_platform keeps its defaults and no wrapper is built.
    if (!m_services) return;
    const Platform& real = m_services->platform();
    // The keyboard hook is handed on ungated; release clears it.
    m_platform.keyboard_hook = real.keyboard_hook;
    m_shortcuts = m_services->global_shortcuts();
    if (real.secrets) {
        m_secrets = std::make_unique<Secrets>(*this, *real.secrets);
        m_platform.secrets = m_secrets.get();
    }
    if (real.microphone) {
        m_microphone = std::make_unique<GatedMicrophone>(*this, *real.microphone);
        m_platform.microphone = m_microphone.get();
    }
    if (auto http = m_services->shared_http()) {
        m_http = std::make_unique<Http>(std::move(http));
        m_platform.http = m_http.get();
    }
}

// Released already, unless the shell never ran its loop; a task that holds the application
// may end it anywhere, and then finds nothing left to release.
PlatformGate::~PlatformGate() { release(); }

void PlatformGate::release() {
    {
        std::unique_lock lock(m_mutex);
        // The gate closes before the wait, so no new pass enters and the count can only fall. On a
        // second release, from the destructor, m_inside is already zero and the wait returns at
        // once.
        m_open = false;
        m_left.wait(lock, [this] { return m_inside == 0; });
    }
    m_platform.keyboard_hook = nullptr;
    m_shortcuts = nullptr;
    // The Http wrapper itself stays, so a later get finds no client. A call already in flight
    // keeps its own copy of the client alive until it ends.
    if (m_http) m_http->release();
    m_services.reset();
}

}  // namespace pindle
