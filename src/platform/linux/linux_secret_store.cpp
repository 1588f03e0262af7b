#include "platform/linux/linux_secret_store.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

// For the session's object path, which the stable API does not give.
#define SECRET_API_SUBJECT_TO_CHANGE
#include <libintl.h>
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

// One command's time limit. A D-Bus call made here directly is bounded by its own time-out,
// the time left; libsecret's calls take no time-out, so they get a cancellable that a watchdog
// thread cancels when the deadline passes first. That thread is started only when such a
// call comes, and a thread that cannot be started fails the command, not the program.
class Deadline {
public:
    explicit Deadline(std::chrono::milliseconds limit)
        : m_limit(limit), m_end(std::chrono::steady_clock::now() + limit) {}
    ~Deadline() {
        if (m_watchdog.joinable()) {
            {
                std::lock_guard lock(m_mutex);
                m_done = true;
            }
            m_wake.notify_one();
            m_watchdog.join();
        }
        if (m_cancellable) g_object_unref(m_cancellable);
    }
    Deadline(const Deadline&) = delete;
    Deadline& operator=(const Deadline&) = delete;

    // The time-out for a direct call: what is left of the limit, at least 1 ms.
    int timeout_ms() const {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            m_end - std::chrono::steady_clock::now());
        return static_cast<int>(std::clamp<std::chrono::milliseconds::rep>(left.count(), 1, m_limit.count()));
    }

    // The cancellable for libsecret's calls, its watchdog running.
    Result<GCancellable*> cancellable() {
        if (m_cancellable) return m_cancellable;
        GCancellable* cancellable = g_cancellable_new();
        try {
            m_watchdog = std::thread([this, cancellable] { watch(cancellable); });
        } catch (const std::system_error& e) {
            g_object_unref(cancellable);
            return fail(std::string("could not start the Secret Service's time-out: ") + e.what());
        }
        m_cancellable = cancellable;
        return m_cancellable;
    }

    bool expired() const { return m_expired || std::chrono::steady_clock::now() >= m_end; }

    // The text for a failed call; takes the error.
    std::string describe(GError* error) const {
        std::string text;
        if (g_error_matches(error, G_IO_ERROR, G_IO_ERROR_TIMED_OUT) ||
            (m_expired && g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED))) {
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
    void watch(GCancellable* cancellable) {
        std::unique_lock lock(m_mutex);
        if (!m_wake.wait_until(lock, m_end, [this] { return m_done; })) {
            m_expired = true;
            g_cancellable_cancel(cancellable);
        }
    }

    GCancellable* m_cancellable = nullptr;
    std::chrono::milliseconds m_limit;
    std::chrono::steady_clock::time_point m_end;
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

// Whether the service answered with the D-Bus error `name`.
bool remote_error_is(const GError* error, std::string_view name) {
    gchar* remote = g_dbus_error_get_remote_error(error);
    const bool same = remote && std::string_view(remote) == name;
    g_free(remote);
    return same;
}

// The error of a call that reached no live service, or a service that no longer knows our
// session: a new connection may succeed where this one cannot.
bool service_lost(const GError* error) {
    if (g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_SERVICE_UNKNOWN) ||
        g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_NAME_HAS_NO_OWNER) ||
        g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_DISCONNECTED) ||
        g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_OBJECT) ||
        g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CLOSED)) {
        return true;
    }
    return remote_error_is(error, "org.freedesktop.Secret.Error.NoSession");
}

// Whether `message` is GLib's answer for a path without an object, in English or in this
// process's language: the keyring daemon runs in the session's language, as we do. A daemon
// started in another language than ours answers in words we do not know; the read then fails
// with its text, which a read of the key again (once the keyring has caught up) gets past.
bool says_no_object_at_path(std::string_view message) {
    static constexpr char ENGLISH[] = "Object does not exist at path \u201c%s\u201d";
    // Looked up once: the language is the process's, set at its start. GLib's own messages are
    // UTF-8 whatever the locale's character set, as D-Bus carries them.
    static const std::string local = [] {
        bind_textdomain_codeset("glib20", "UTF-8");
        return std::string(g_dgettext("glib20", ENGLISH));
    }();
    for (std::string_view form : {std::string_view(ENGLISH), std::string_view(local)}) {
        const size_t at = form.find("%s");
        if (at == std::string_view::npos) continue;
        const std::string_view head = form.substr(0, at), tail = form.substr(at + 2);
        if (message.size() > head.size() + tail.size() && message.starts_with(head) && message.ends_with(tail))
            return true;
    }
    return false;
}

// The error of a call on an object path that the service has no object at. gnome-keyring can
// list an item for a while after it was replaced; GDBus then answers a call on its path with
// UnknownMethod "Object does not exist at path …". Any other UnknownMethod is a fault of the
// service, not an item that is gone.
bool no_such_object(const GError* error) {
    if (g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_OBJECT)) return true;
    if (g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_METHOD)) {
        GError* plain = g_error_copy(error);
        g_dbus_error_strip_remote_error(plain);
        const bool gone = says_no_object_at_path(plain->message);
        g_error_free(plain);
        return gone;
    }
    return remote_error_is(error, "org.freedesktop.Secret.Error.NoSuchObject");
}

// One proxy of the Secret Service with its session, opened on first use and kept, so that a
// call costs its own round trips only. A service found lost (its connection closed, its bus
// name gone to another process or to none) is opened anew on the next call.
class ServiceConnection {
public:
    explicit ServiceConnection(std::chrono::milliseconds deadline) : m_deadline(deadline) {}
    // The session ends with the bus connection; waiting for the service to close it here
    // could hold up the exit behind a stuck service.
    ~ServiceConnection() = default;
    ServiceConnection(const ServiceConnection&) = delete;
    ServiceConnection& operator=(const ServiceConnection&) = delete;

    // The open service; opens one first when none is held or it is lost, within `within`
    // or else a deadline of its own.
    Result<Ref<SecretService>> get(Deadline* within = nullptr) {
        {
            std::lock_guard lock(m_mutex);
            if (m_service && !lost(m_service.get(), m_owner)) return share(m_service.get());
            if (m_service) forget_locked();
        }
        std::optional<Deadline> own;
        if (!within) within = &own.emplace(m_deadline);
        auto cancellable = within->cancellable();
        if (!cancellable) return fail(cancellable.error());
        // Opened without the lock: a stuck service must not make a second caller wait once
        // for the lock and then again for its own attempt.
        GError* error = nullptr;
        Ref<SecretService> opened(secret_service_open_sync(
            SECRET_TYPE_SERVICE, nullptr, SECRET_SERVICE_OPEN_SESSION, cancellable.value(),
            &error));
        if (error) return fail(within->describe(error));
        std::lock_guard lock(m_mutex);
        if (m_service && !lost(m_service.get(), m_owner)) {
            close_session(opened.get());  // another caller was quicker
            return share(m_service.get());
        }
        m_service = std::move(opened);
        m_owner = owner_of(m_service.get());
        return share(m_service.get());
    }

    // Forgets `service` after a call on it found it lost, unless it was replaced meanwhile.
    void drop(SecretService* service) {
        std::lock_guard lock(m_mutex);
        if (m_service.get() == service) forget_locked();
    }

    std::chrono::milliseconds deadline() const { return m_deadline; }

private:
    static Ref<SecretService> share(SecretService* service) {
        return Ref<SecretService>(SECRET_SERVICE(g_object_ref(service)));
    }

    static std::string owner_of(SecretService* service) {
        gchar* owner = g_dbus_proxy_get_name_owner(G_DBUS_PROXY(service));
        std::string text = owner ? owner : "";
        g_free(owner);
        return text;
    }

    // The proxy follows its name's owner wherever GLib's default main context runs; a change
    // seen there means the session belongs to a process that is gone.
    static bool lost(SecretService* service, const std::string& owner) {
        if (g_dbus_connection_is_closed(g_dbus_proxy_get_connection(G_DBUS_PROXY(service))))
            return true;
        return !owner.empty() && owner_of(service) != owner;
    }

    // Ends the session of a proxy that is no longer used; nobody waits for the answer.
    static void close_session(SecretService* service) {
        const gchar* path = secret_service_get_session_dbus_path(service);
        GDBusProxy* proxy = G_DBUS_PROXY(service);
        GDBusConnection* connection = g_dbus_proxy_get_connection(proxy);
        if (!path || g_dbus_connection_is_closed(connection)) return;
        g_dbus_connection_call(connection, g_dbus_proxy_get_name(proxy), path,
                               "org.freedesktop.Secret.Session", "Close", nullptr, nullptr,
                               G_DBUS_CALL_FLAGS_NO_AUTO_START, -1, nullptr, nullptr, nullptr);
    }

    void forget_locked() {
        close_session(m_service.get());
        m_service.reset();
        m_owner.clear();
    }

    std::chrono::milliseconds m_deadline;
    std::mutex m_mutex;
    Ref<SecretService> m_service;
    std::string m_owner;
};

class LinuxSecretEntry final : public SecretEntry {
public:
    LinuxSecretEntry(std::shared_ptr<ServiceConnection> connection, std::string service_name,
                     std::string account)
        : m_connection(std::move(connection)),
          m_service_name(std::move(service_name)),
          m_account(std::move(account)) {}

    Result<std::optional<std::string>> read() override {
        return with_service<std::optional<std::string>>(
            [this](SecretService* service, Deadline& deadline, GError** error) {
                return read_on(service, deadline, error);
            });
    }

    Status write(std::string_view text) override {
        auto written = with_service<bool>(
            [this, text](SecretService* service, Deadline& deadline, GError** error) {
                return write_on(service, text, deadline, error);
            });
        if (!written) return fail(written.error());
        return Ok{};
    }

    Result<Deletion> remove() override {
        return with_service<Deletion>(
            [this](SecretService* service, Deadline& deadline, GError** error) {
                return remove_on(service, deadline, error);
            });
    }

private:
    // A step either fails with a GError (which may say the service is lost), or with a text
    // of its own, or gives its value.
    template <class T>
    using Step = std::function<Result<T>(SecretService*, Deadline&, GError**)>;

    // Runs `step` on the open service; when the service turns out lost, once more on a new
    // connection, both within one deadline.
    template <class T>
    Result<T> with_service(const Step<T>& step) {
        Deadline deadline(m_connection->deadline());
        for (int attempt = 0;; ++attempt) {
            auto service = m_connection->get(&deadline);
            if (!service) return fail(service.error());
            GError* error = nullptr;
            Result<T> result = step(service.value().get(), deadline, &error);
            if (!error) {
                if (!result && result.error().empty()) return fail("the Secret Service call failed");
                return result;
            }
            if (attempt == 0 && !deadline.expired() && service_lost(error)) {
                m_connection->drop(service.value().get());
                g_error_free(error);
                continue;
            }
            return fail(deadline.describe(error));
        }
    }

    // Calls straight to the service, the search and the secret of the first unlocked item,
    // without the item objects that libsecret's search would set up for each item found. An
    // item that the search lists but that no longer exists when its secret is asked for (gone
    // meanwhile, or left listed by the service) is passed over, as libsecret's search does.
    Result<std::optional<std::string>> read_on(SecretService* service, Deadline& deadline,
                                               GError** error) {
        GVariant* found = g_dbus_proxy_call_sync(
            G_DBUS_PROXY(service), "SearchItems", g_variant_new("(@a{ss})", attribute_variant()),
            G_DBUS_CALL_FLAGS_NONE, deadline.timeout_ms(), nullptr, error);
        if (!found) return fail("");
        GVariant* unlocked = g_variant_get_child_value(found, 0);
        GVariant* locked = g_variant_get_child_value(found, 1);
        const bool any_locked = g_variant_n_children(locked) > 0;
        std::vector<std::string> paths;
        for (gsize i = 0; i < g_variant_n_children(unlocked); ++i) {
            const gchar* path = nullptr;
            g_variant_get_child(unlocked, i, "&o", &path);
            paths.emplace_back(path);
        }
        g_variant_unref(locked);
        g_variant_unref(unlocked);
        g_variant_unref(found);

        for (const std::string& path : paths) {
            auto secret = secret_of(service, path, deadline, error);
            if (secret || !*error || !no_such_object(*error)) return secret;
            g_clear_error(error);
        }
        if (any_locked) return fail(locked_text());
        return std::optional<std::string>{};
    }

    Result<std::optional<std::string>> secret_of(SecretService* service, const std::string& path,
                                                 Deadline& deadline, GError** error) {
        const gchar* session = secret_service_get_session_dbus_path(service);
        if (!session) return fail("the Secret Service gave no session");
        GDBusProxy* proxy = G_DBUS_PROXY(service);
        GVariant* reply = g_dbus_connection_call_sync(
            g_dbus_proxy_get_connection(proxy), g_dbus_proxy_get_name(proxy), path.c_str(),
            "org.freedesktop.Secret.Item", "GetSecret", g_variant_new("(o)", session),
            G_VARIANT_TYPE("((oayays))"), G_DBUS_CALL_FLAGS_NONE, deadline.timeout_ms(), nullptr,
            error);
        if (!reply) return fail("");
        GVariant* encoded = g_variant_get_child_value(reply, 0);
        SecretValue* value = secret_service_decode_dbus_secret(service, encoded);
        g_variant_unref(encoded);
        g_variant_unref(reply);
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

    Result<bool> write_on(SecretService* service, std::string_view text, Deadline& deadline,
                          GError** error) {
        auto cancellable = deadline.cancellable();
        if (!cancellable) return fail(cancellable.error());
        Ref<SecretCollection> collection(secret_collection_for_alias_sync(
            service, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, cancellable.value(),
            error));
        if (*error) return fail("");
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
                                                     cancellable.value(), error));
        g_hash_table_unref(attributes);
        secret_value_unref(value);
        if (*error) return fail("");
        return true;
    }

    Result<Deletion> remove_on(SecretService* service, Deadline& deadline, GError** error) {
        auto cancellable = deadline.cancellable();
        if (!cancellable) return fail(cancellable.error());
        ItemList found;
        if (!search(service, cancellable.value(), found, error)) return fail("");
        if (!found.items) return Deletion::missing;
        for (GList* l = found.items; l; l = l->next) {
            if (secret_item_get_locked(SECRET_ITEM(l->data))) return fail(locked_text());
        }
        for (GList* l = found.items; l; l = l->next) {
            if (!secret_item_delete_sync(SECRET_ITEM(l->data), cancellable.value(), error)) {
                return fail("");
            }
        }
        return Deletion::deleted;
    }

    static std::string locked_text() { return "the collection holding the key is locked"; }

    GVariant* attribute_variant() const {
        GVariantBuilder builder;
        g_variant_builder_init(&builder, G_VARIANT_TYPE("a{ss}"));
        g_variant_builder_add(&builder, "{ss}", "service", m_service_name.c_str());
        g_variant_builder_add(&builder, "{ss}", "account", m_account.c_str());
        return g_variant_builder_end(&builder);
    }

    GHashTable* attributes() const {
        return secret_attributes_build(&schema(), "service", m_service_name.c_str(), "account",
                                       m_account.c_str(), nullptr);
    }

    // Every matching item, locked ones included; nothing is unlocked. Asked anew each time,
    // so an item that another program changed is seen at once.
    bool search(SecretService* service, GCancellable* cancellable, ItemList& found,
                GError** error) {
        GHashTable* attributes = this->attributes();
        found.items = secret_service_search_sync(service, &schema(), attributes, SECRET_SEARCH_ALL,
                                                 cancellable, error);
        g_hash_table_unref(attributes);
        return *error == nullptr;
    }

    std::shared_ptr<ServiceConnection> m_connection;
    std::string m_service_name;
    std::string m_account;
};

class LinuxSecretStore final : public SecretStore {
public:
    explicit LinuxSecretStore(std::chrono::milliseconds deadline)
        : m_connection(std::make_shared<ServiceConnection>(deadline)) {}

    // Connects on first use; later entries share the open connection.
    Result<std::unique_ptr<SecretEntry>> open(std::string_view service,
                                              std::string_view account) override {
        if (auto connected = m_connection->get(); !connected) return fail(connected.error());
        return std::unique_ptr<SecretEntry>(
            new LinuxSecretEntry(m_connection, std::string(service), std::string(account)));
    }

private:
    std::shared_ptr<ServiceConnection> m_connection;
};

}  // namespace

std::unique_ptr<SecretStore> make_linux_secret_store(std::chrono::milliseconds deadline) {
    return std::make_unique<LinuxSecretStore>(deadline);
}

}  // namespace pindle
