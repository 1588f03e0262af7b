#include "platform/linux/linux_secret_store.h"

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

// For the session's object path, which the stable API does not give.
#define SECRET_API_SUBJECT_TO_CHANGE
#include <libsecret/secret.h>

#include "core/utf_text.h"

namespace pindle {

namespace {

const SecretSchema& schema() {
    static const SecretSchema s = [] {
        SecretSchema v{};
        v.name = "roduzi.nortavi.pindlevoice.ApiKey";
        // Found by attributes alone, also when another tool wrote the item.
        v.flags = SECRET_SCHEMA_DONT_MATCH_NAME;
        v.attributes[0] = {"service", SECRET_SCHEMA_ATTRIBUTE_STRING};
        v.attributes[1] = {"account", SECRET_SCHEMA_ATTRIBUTE_STRING};
        return v;
    }();
    return s;
}

// A cancellable that a watchdog thread cancels when the deadline passes first.
class Deadline {
public:
    explicit Deadline(std::chrono::milliseconds limit)
        : m_cancellable(g_cancellable_new()), m_limit(limit), m_watchdog([this] { watch(); }) {}
    ~Deadline() {
        {
            std::lock_guard lock(m_mutex);
            m_done = true;
        }
        m_wake.notify_one();
        m_watchdog.join();
        g_object_unref(m_cancellable);
    }
    Deadline(const Deadline&) = delete;
    Deadline& operator=(const Deadline&) = delete;

    GCancellable* cancellable() const { return m_cancellable; }
    bool expired() const { return m_expired; }

    // The text for a failed call; takes the error.
    std::string describe(GError* error) const {
        std::string text;
        if (m_expired && g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED)) {
            text = "the Secret Service did not answer within " +
                   std::to_string(m_limit.count()) + " ms";
        } else {
            g_dbus_error_strip_remote_error(error);
            text = error->message;
        }
        g_error_free(error);
        return text;
    }

private:
    void watch() {
        std::unique_lock lock(m_mutex);
        if (!m_wake.wait_for(lock, m_limit, [this] { return m_done; })) {
            m_expired = true;
            g_cancellable_cancel(m_cancellable);
        }
    }

    GCancellable* m_cancellable;
    std::chrono::milliseconds m_limit;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_done = false;
    std::atomic<bool> m_expired{false};
    std::thread m_watchdog;
};

struct Unref {
    void operator()(gpointer object) const { g_object_unref(object); }
};
template <class T>
using Ref = std::unique_ptr<T, Unref>;

struct ItemList {
    GList* items = nullptr;
    ~ItemList() { g_list_free_full(items, g_object_unref); }
};

class LinuxSecretEntry final : public SecretEntry {
public:
    LinuxSecretEntry(Ref<SecretService> service, std::string service_name, std::string account,
                     std::chrono::milliseconds deadline)
        : m_service(std::move(service)),
          m_service_name(std::move(service_name)),
          m_account(std::move(account)),
          m_deadline(deadline) {}

    ~LinuxSecretEntry() override { close_session(); }

    Result<std::optional<std::string>> read() override {
        Deadline deadline(m_deadline);
        auto found = search(deadline);
        if (!found) return fail(found.error());
        GList* items = found.value()->items;
        if (!items) return std::optional<std::string>{};
        SecretItem* item = first_unlocked(items);
        if (!item) return fail(locked_text());

        GError* error = nullptr;
        if (!secret_item_load_secret_sync(item, deadline.cancellable(), &error)) {
            return fail(failure(deadline, error));
        }
        SecretValue* value = secret_item_get_secret(item);
        if (!value) return fail("the Secret Service gave no secret for the item");
        gsize length = 0;
        const gchar* bytes = secret_value_get(value, &length);
        const std::string_view stored(bytes, length);
        if (!is_utf8(stored)) {
            secret_value_unref(value);
            return fail("the stored key is not valid UTF-8 text");
        }
        std::optional<std::string> text{std::string(stored)};
        secret_value_unref(value);  // its memory is wiped on release
        return text;
    }

    Status write(std::string_view text) override {
        Deadline deadline(m_deadline);
        GError* error = nullptr;
        Ref<SecretCollection> collection(secret_collection_for_alias_sync(
            m_service.get(), SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE,
            deadline.cancellable(), &error));
        if (error) return fail(failure(deadline, error));
        if (!collection) return fail("the Secret Service has no default collection");
        // Unlocking would ask the user in a prompt; a locked collection is a failure instead.
        if (secret_collection_get_locked(collection.get())) return fail(locked_text());

        SecretValue* value = secret_value_new(text.data(), static_cast<gssize>(text.size()),
                                              "text/plain");
        GHashTable* attributes = this->attributes();
        const std::string label = m_account + "." + m_service_name;
        Ref<SecretItem> item(secret_item_create_sync(collection.get(), &schema(), attributes,
                                                     label.c_str(), value,
                                                     SECRET_ITEM_CREATE_REPLACE,
                                                     deadline.cancellable(), &error));
        g_hash_table_unref(attributes);
        secret_value_unref(value);
        if (error) return fail(failure(deadline, error));
        return Ok{};
    }

    Result<Deletion> remove() override {
        Deadline deadline(m_deadline);
        auto found = search(deadline);
        if (!found) return fail(found.error());
        GList* items = found.value()->items;
        if (!items) return Deletion::missing;
        for (GList* l = items; l; l = l->next) {
            if (secret_item_get_locked(SECRET_ITEM(l->data))) return fail(locked_text());
        }
        for (GList* l = items; l; l = l->next) {
            GError* error = nullptr;
            if (!secret_item_delete_sync(SECRET_ITEM(l->data), deadline.cancellable(), &error)) {
                return fail(failure(deadline, error));
            }
        }
        return Deletion::deleted;
    }

private:
    std::string failure(const Deadline& deadline, GError* error) {
        if (deadline.expired()) m_unresponsive = true;
        return deadline.describe(error);
    }

    static std::string locked_text() { return "the collection holding the key is locked"; }

    GHashTable* attributes() const {
        return secret_attributes_build(&schema(), "service", m_service_name.c_str(), "account",
                                       m_account.c_str(), nullptr);
    }

    // Every matching item, locked ones included; nothing is unlocked.
    Result<std::unique_ptr<ItemList>> search(const Deadline& deadline) {
        GError* error = nullptr;
        GHashTable* attributes = this->attributes();
        auto found = std::make_unique<ItemList>();
        found->items = secret_service_search_sync(m_service.get(), &schema(), attributes,
                                                  SECRET_SEARCH_ALL, deadline.cancellable(),
                                                  &error);
        g_hash_table_unref(attributes);
        if (error) return fail(failure(deadline, error));
        return found;
    }

    static SecretItem* first_unlocked(GList* items) {
        for (GList* l = items; l; l = l->next) {
            if (!secret_item_get_locked(SECRET_ITEM(l->data))) return SECRET_ITEM(l->data);
        }
        return nullptr;
    }

    // The service keeps each session until its client disconnects; an entry per command
    // would otherwise leave one behind each time.
    void close_session() {
        const gchar* path = secret_service_get_session_dbus_path(m_service.get());
        if (!path || m_unresponsive) return;
        Deadline deadline(m_deadline);
        GDBusProxy* proxy = G_DBUS_PROXY(m_service.get());
        GVariant* reply = g_dbus_connection_call_sync(
            g_dbus_proxy_get_connection(proxy), g_dbus_proxy_get_name(proxy), path,
            "org.freedesktop.Secret.Session", "Close", nullptr, nullptr, G_DBUS_CALL_FLAGS_NONE,
            -1, deadline.cancellable(), nullptr);
        if (reply) g_variant_unref(reply);
    }

    Ref<SecretService> m_service;
    std::string m_service_name;
    std::string m_account;
    std::chrono::milliseconds m_deadline;
    bool m_unresponsive = false;  // a call ran out of time: closing would wait once more
};

class LinuxSecretStore final : public SecretStore {
public:
    explicit LinuxSecretStore(std::chrono::milliseconds deadline) : m_deadline(deadline) {}

    Result<std::unique_ptr<SecretEntry>> open(std::string_view service,
                                              std::string_view account) override {
        Deadline deadline(m_deadline);
        GError* error = nullptr;
        // An own proxy per entry rather than the process-wide one: no state outlives a call.
        Ref<SecretService> proxy(secret_service_open_sync(
            SECRET_TYPE_SERVICE, nullptr, SECRET_SERVICE_OPEN_SESSION, deadline.cancellable(),
            &error));
        if (error) return fail(deadline.describe(error));
        return std::unique_ptr<SecretEntry>(new LinuxSecretEntry(
            std::move(proxy), std::string(service), std::string(account), m_deadline));
    }

private:
    std::chrono::milliseconds m_deadline;
};

}  // namespace

std::unique_ptr<SecretStore> make_linux_secret_store(std::chrono::milliseconds deadline) {
    return std::make_unique<LinuxSecretStore>(deadline);
}

}  // namespace pindle
