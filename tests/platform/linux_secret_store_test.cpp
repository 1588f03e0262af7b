// The credential commands against the session's real Secret Service (gnome-keyring).

#include "platform/linux/linux_secret_store.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <clocale>
#include <iostream>
#include <map>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <libsecret/secret.h>

#include "child_process.h"
#include "core/app/secrets.h"
#include "support/thread_start_failure.h"

extern char** environ;

namespace pindle {
namespace {

const std::string kAsr = "asr_api_key";
const std::string kPolish = "polish_api_key";

struct StoredItem {
    std::string label;
    std::map<std::string, std::string> attributes;
    std::string value;
};

// What the Secret Service holds for an account, read without our store.
std::vector<StoredItem> items_of(const std::string& account) {
    GError* error = nullptr;
    SecretService* service = secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, &error);
    EXPECT_FALSE(error) << (error ? error->message : "");
    if (error) return {};
    GHashTable* query = g_hash_table_new(g_str_hash, g_str_equal);
    g_hash_table_insert(query, (gpointer) "service", (gpointer) SECRET_SERVICE.data());
    g_hash_table_insert(query, (gpointer) "account", (gpointer) account.c_str());
    GList* found = secret_service_search_sync(
        service, nullptr, query,
        static_cast<SecretSearchFlags>(SECRET_SEARCH_ALL | SECRET_SEARCH_LOAD_SECRETS), nullptr,
        &error);
    g_hash_table_unref(query);
    EXPECT_FALSE(error) << (error ? error->message : "");
    std::vector<StoredItem> items;
    for (GList* l = found; l; l = l->next) {
        SecretItem* item = SECRET_ITEM(l->data);
        StoredItem stored;
        gchar* label = secret_item_get_label(item);
        stored.label = label;
        g_free(label);
        GHashTable* attributes = secret_item_get_attributes(item);
        GHashTableIter it;
        gpointer key, value;
        g_hash_table_iter_init(&it, attributes);
        while (g_hash_table_iter_next(&it, &key, &value)) {
            stored.attributes[static_cast<char*>(key)] = static_cast<char*>(value);
        }
        g_hash_table_unref(attributes);
        if (SecretValue* secret = secret_item_get_secret(item)) {
            gsize length = 0;
            const gchar* bytes = secret_value_get(secret, &length);
            stored.value.assign(bytes, length);
            secret_value_unref(secret);
        }
        items.push_back(std::move(stored));
    }
    g_list_free_full(found, g_object_unref);
    g_object_unref(service);
    return items;
}

// Writes raw bytes as the item of an account, as another program could.
void store_raw(const std::string& account, const std::string& bytes) {
    GError* error = nullptr;
    SecretService* service = secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, &error);
    ASSERT_FALSE(error);
    GHashTable* attributes = g_hash_table_new(g_str_hash, g_str_equal);
    g_hash_table_insert(attributes, (gpointer) "service", (gpointer) SECRET_SERVICE.data());
    g_hash_table_insert(attributes, (gpointer) "account", (gpointer) account.c_str());
    SecretValue* value = secret_value_new(bytes.data(), static_cast<gssize>(bytes.size()), "text/plain");
    ASSERT_TRUE(secret_service_store_sync(service, nullptr, attributes, SECRET_COLLECTION_DEFAULT,
                                          "raw", value, nullptr, &error))
        << (error ? error->message : "");
    secret_value_unref(value);
    g_hash_table_unref(attributes);
    g_object_unref(service);
}

std::string status_json(SecretStore& store, const std::string& name) {
    auto status = get_secret_status(store, name);
    return status ? serialize_secret_status(status.value()) : "error: " + status.error();
}

// gnome-keyring creates its login collection (the default) only when unlocked with a
// password that is not empty.
bool has_default_collection() {
    GError* error = nullptr;
    SecretService* service = secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, &error);
    if (!service) {
        g_error_free(error);
        return false;
    }
    SecretCollection* collection = secret_collection_for_alias_sync(
        service, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, nullptr, &error);
    if (error) g_error_free(error);
    if (collection) g_object_unref(collection);
    g_object_unref(service);
    return collection != nullptr;
}

class LinuxSecretStoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(has_default_collection())
            << "the session needs a Secret Service with a default collection: "
               "printf test | gnome-keyring-daemon --unlock --components=secrets";
        ASSERT_TRUE(clear_secret(*store, kAsr));
        ASSERT_TRUE(clear_secret(*store, kPolish));
    }
    void TearDown() override {
        EXPECT_TRUE(clear_secret(*store, kAsr));
        EXPECT_TRUE(clear_secret(*store, kPolish));
    }

    std::unique_ptr<SecretStore> store = make_linux_secret_store();
};

TEST_F(LinuxSecretStoreTest, KeysComeBackExactlyAsOneLabelledItem) {
    const std::string keys[] = {
        "sk-plain-0123456789",
        "  blanks before, inside and after  ",
        "line one\nline two\r\n\ttab",
        "\U0001F600 outside the BMP \U0001D11E\U0010FFFF",
        "语音输入测试密钥",
        std::string(1280, 'k'),
    };
    for (const std::string& key : keys) {
        ASSERT_TRUE(set_secret(*store, kAsr, key)) << key;
        std::vector<StoredItem> items = items_of(kAsr);
        ASSERT_EQ(items.size(), 1u) << "the earlier item is replaced";
        EXPECT_EQ(items[0].value, key);
        EXPECT_EQ(items[0].label, "asr_api_key.roduzi.nortavi.pindlevoice");
        EXPECT_EQ(items[0].attributes["service"], "roduzi.nortavi.pindlevoice");
        EXPECT_EQ(items[0].attributes["account"], kAsr);

        auto entry = open_secret_entry(*store, kAsr);
        ASSERT_TRUE(entry);
        auto read = entry.value()->read();
        ASSERT_TRUE(read) << read.error();
        EXPECT_EQ(read.value(), key);
        EXPECT_EQ(status_json(*store, kAsr),
                  serialize_secret_status({true, mask_secret(key)}));
    }
    EXPECT_TRUE(items_of(kPolish).empty()) << "the keys are separate entries";
}

TEST_F(LinuxSecretStoreTest, ClearingTwiceSucceedsTwice) {
    ASSERT_TRUE(set_secret(*store, kPolish, "polish-key-value"));
    ASSERT_TRUE(set_secret(*store, kAsr, "asr-key-value"));
    EXPECT_TRUE(clear_secret(*store, kPolish));
    EXPECT_TRUE(clear_secret(*store, kPolish));
    EXPECT_EQ(status_json(*store, kPolish), R"({"exists":false,"masked":""})");
    EXPECT_EQ(status_json(*store, kAsr), R"({"exists":true,"masked":"asr-...alue"})");
    ASSERT_TRUE(set_secret(*store, kAsr, ""));
    EXPECT_TRUE(items_of(kAsr).empty());
    EXPECT_EQ(status_json(*store, kAsr), R"({"exists":false,"masked":""})");
}

TEST_F(LinuxSecretStoreTest, EmptyAndUndecodableItemsOfOtherPrograms) {
    store_raw(kAsr, "");
    EXPECT_EQ(status_json(*store, kAsr), R"({"exists":true,"masked":""})");
    store_raw(kAsr, "ab\xff\xfe");
    EXPECT_EQ(status_json(*store, kAsr),
              "error: failed to read secret status: the stored key is not valid UTF-8 text");
    EXPECT_TRUE(clear_secret(*store, kAsr));
    EXPECT_EQ(status_json(*store, kAsr), R"({"exists":false,"masked":""})");
}

TEST_F(LinuxSecretStoreTest, TooLongKeyLeavesTheEarlierOne) {
    ASSERT_TRUE(set_secret(*store, kAsr, "earlier-key"));
    EXPECT_EQ(set_secret(*store, kAsr, std::string(1281, 'k')).error().rfind("failed to save secret: ", 0), 0u);
    ASSERT_EQ(items_of(kAsr).size(), 1u);
    EXPECT_EQ(items_of(kAsr)[0].value, "earlier-key");
}

// Another Secret Service client changes the item between two reads of one store: each read
// asks the service anew over the store's open connection.
TEST_F(LinuxSecretStoreTest, ReadsSeeWhatAnotherProgramChanged) {
    ASSERT_TRUE(set_secret(*store, kAsr, "first-key-value"));
    const std::string attributes = " service roduzi.nortavi.pindlevoice account asr_api_key";
    const struct {
        std::string command;  // run before the read; empty: none
        std::string status;
    } steps[] = {
        {"", R"({"exists":true,"masked":"firs...alue"})"},
        {"secret-tool clear" + attributes, R"({"exists":false,"masked":""})"},
        {"printf other-program-key | secret-tool store --label=other" + attributes,
         R"({"exists":true,"masked":"othe...-key"})"},
        {"secret-tool clear" + attributes, R"({"exists":false,"masked":""})"},
    };
    for (const auto& step : steps) {
        if (!step.command.empty()) {
            ASSERT_EQ(testing::run_command(step.command), 0) << step.command;
        }
        EXPECT_EQ(status_json(*store, kAsr), step.status) << "after: " << step.command;
    }
}

// Toggle tasks read the key on worker threads while commands run on the main thread: one
// store serves them all, the first calls racing to connect.
TEST_F(LinuxSecretStoreTest, ThreadsShareOneStore) {
    ASSERT_TRUE(set_secret(*store, kAsr, "shared-key-value"));
    auto fresh = make_linux_secret_store();
    std::atomic<int> wrong{0};
    std::vector<std::thread> readers;
    for (int t = 0; t < 8; ++t) {
        readers.emplace_back([&] {
            for (int i = 0; i < 15; ++i) {
                if (status_json(*fresh, kAsr) != R"({"exists":true,"masked":"shar...alue"})") ++wrong;
            }
        });
    }
    for (int i = 0; i < 10; ++i) {
        if (!set_secret(*fresh, kPolish, "polish-" + std::to_string(i))) ++wrong;
        if (!clear_secret(*fresh, kPolish)) ++wrong;
    }
    for (std::thread& t : readers) t.join();
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_TRUE(items_of(kPolish).empty());
}

// Answers no method call: what a hung Secret Service looks like to its clients.
GDBusMessage* drop_calls(GDBusConnection*, GDBusMessage* message, gboolean incoming, gpointer) {
    if (incoming && g_dbus_message_get_message_type(message) == G_DBUS_MESSAGE_TYPE_METHOD_CALL) {
        g_object_unref(message);
        return nullptr;
    }
    return message;
}

// Runs this binary again with one child mode and environment changes; true when it passed.
// GLib keeps its bus connection and bus name for the life of a process, so changing either
// needs a fresh one.
bool run_child(const char* mode, const std::map<std::string, std::string>& changes) {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        const std::string entry(*e);
        if (!changes.count(entry.substr(0, entry.find('=')))) env.push_back(entry);
    }
    for (const auto& [name, value] : changes) env.push_back(name + "=" + value);
    std::vector<char*> envp;
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string exe = "/proc/self/exe";
    std::string arg(mode);
    char* argv[] = {exe.data(), arg.data(), nullptr};
    pid_t child = 0;
    if (posix_spawn(&child, exe.c_str(), nullptr, nullptr, argv, envp.data()) != 0) return false;
    int status = 0;
    if (waitpid(child, &status, 0) != child) return false;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

TEST_F(LinuxSecretStoreTest, WithoutASessionBusEveryCommandFailsAndChangesNothing) {
    ASSERT_TRUE(set_secret(*store, kAsr, "earlier-key"));
    EXPECT_TRUE(run_child("--without-bus", {{"DBUS_SESSION_BUS_ADDRESS", ""}}));
    EXPECT_EQ(items_of(kAsr).at(0).value, "earlier-key");
}

TEST_F(LinuxSecretStoreTest, StuckServiceGivesAnErrorAndChangesNothing) {
    ASSERT_TRUE(set_secret(*store, kAsr, "earlier-key"));

    // A second connection owns a name and never answers; the child takes it for the service.
    GError* error = nullptr;
    GDBusConnection* stuck = g_dbus_connection_new_for_address_sync(
        g_getenv("DBUS_SESSION_BUS_ADDRESS"),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    ASSERT_TRUE(stuck) << error->message;
    g_dbus_connection_add_filter(stuck, drop_calls, nullptr, nullptr);
    const std::string name = "org.pindle.test.StuckSecrets" + std::to_string(getpid());
    GVariant* owned = g_dbus_connection_call_sync(
        stuck, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
        "RequestName", g_variant_new("(su)", name.c_str(), 4u), nullptr, G_DBUS_CALL_FLAGS_NONE,
        -1, nullptr, &error);
    ASSERT_TRUE(owned) << error->message;
    g_variant_unref(owned);

    EXPECT_TRUE(run_child("--stuck-service", {{"SECRET_SERVICE_BUS_NAME", name}}));

    g_dbus_connection_close_sync(stuck, nullptr, nullptr);
    g_object_unref(stuck);
    EXPECT_EQ(items_of(kAsr).at(0).value, "earlier-key");
}

// When no thread can be started: a status read on the open connection needs none, its calls
// being bounded by their own D-Bus time-out; a write, whose libsecret calls need a watchdog,
// fails with its cause and changes nothing; the store goes on once threads start again.
TEST_F(LinuxSecretStoreTest, WithoutThreadsAReadWorksAndAWriteFailsWithItsCause) {
    ASSERT_TRUE(set_secret(*store, kAsr, "earlier-key"));
    {
        testing::NoThreadsFromHere no_threads;
        const int started = testing::threads_started_here();
        EXPECT_EQ(status_json(*store, kAsr), R"({"exists":true,"masked":"earl...-key"})");
        EXPECT_EQ(testing::threads_started_here(), started) << "a read started a thread";
        for (const Status& s : {set_secret(*store, kAsr, "new-key"), clear_secret(*store, kAsr)}) {
            ASSERT_FALSE(s);
            EXPECT_NE(s.error().find("could not start the Secret Service's time-out: "), std::string::npos)
                << s.error();
        }
    }
    EXPECT_EQ(items_of(kAsr).at(0).value, "earlier-key");
    ASSERT_TRUE(set_secret(*store, kAsr, "later-key"));
    EXPECT_EQ(items_of(kAsr).at(0).value, "later-key");
}

// A keyring of its own (private_keyring.sh), since the test replaces its daemon.
TEST_F(LinuxSecretStoreTest, AReplacedServiceIsReconnectedOnTheNextCall) {
    char self[4096] = {};
    ASSERT_GT(readlink("/proc/self/exe", self, sizeof self - 1), 0);
    EXPECT_EQ(testing::run_command(std::string(PINDLE_PRIVATE_KEYRING) + " '" + self +
                                   "' --replaced-service"),
              0);
}

// What a read makes of the answers a Secret Service may give for a listed item's secret, on a
// stand-in service of its own bus: only gnome-keyring's answer for an item that is gone is passed
// over; any other fault fails the read with its text, never reading as "no key stored".
TEST(LinuxSecretStoreFaults, AReadPassesOverGoneItemsOnlyAndReportsOtherFaults) {
    char self[4096] = {};
    ASSERT_GT(readlink("/proc/self/exe", self, sizeof self - 1), 0);
    const std::string item1 = "/org/freedesktop/secrets/collection/login/1";
    // The daemon answers in the session's language, which the program shares.
    const std::string chinese = "LANGUAGE=zh_CN LC_ALL=C.UTF-8 ";
    const struct {
        std::string env;
        const char* answers;
        std::string status;
    } cases[] = {
        {"", "secret:the-first-key", R"({"exists":true,"masked":"the-...-key"})"},
        {"", "gone", R"({"exists":false,"masked":""})"},
        {"", "gone secret:the-later-key", R"({"exists":true,"masked":"the-...-key"})"},
        {chinese, "gone secret:the-later-key", R"({"exists":true,"masked":"the-...-key"})"},
        {"", "unknown-object secret:the-later-key", R"({"exists":true,"masked":"the-...-key"})"},
        {"", "no-interface secret:the-later-key",
         "error: failed to read secret status: No such interface \xe2\x80\x9corg.freedesktop.Secret.Item"
         "\xe2\x80\x9d on object at path " + item1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(testing::run_command(c.env + PINDLE_SECRET_STANDIN + " '" + c.answers + "' '" + self +
                                       "' --status-is '" + c.status + "'"),
                  0)
            << c.env << c.answers;
    }
}

// The child halves: every command fails at opening the store, with one cause throughout.
int expect_open_failures(SecretStore& store, const std::string& cause) {
    const std::string expected = "failed to open secret store: " + cause;
    const std::string errors[] = {
        set_secret(store, kAsr, "new-key").error(),
        set_secret(store, kAsr, "").error(),
        clear_secret(store, kAsr).error(),
        status_json(store, kAsr),
        set_secret(store, "ASR_API_KEY", "").error(),
    };
    const std::string wanted[] = {expected, expected, expected, "error: " + expected,
                                  "unknown secret name"};
    int failures = 0;
    for (std::size_t i = 0; i < std::size(errors); ++i) {
        if (errors[i] != wanted[i]) {
            std::cerr << "got \"" << errors[i] << "\", wanted \"" << wanted[i] << "\"\n";
            ++failures;
        }
    }
    return failures == 0 ? 0 : 1;
}

}  // namespace
}  // namespace pindle

namespace pindle {
namespace {

// The unique name that owns the Secret Service's name now; empty when none does.
std::string service_owner() {
    GError* error = nullptr;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (!bus) {
        g_error_free(error);
        return {};
    }
    GVariant* reply = g_dbus_connection_call_sync(
        bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
        "GetNameOwner", g_variant_new("(s)", "org.freedesktop.secrets"), G_VARIANT_TYPE("(s)"),
        G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
    std::string owner;
    if (reply) {
        const gchar* name = nullptr;
        g_variant_get(reply, "(&s)", &name);
        owner = name;
        g_variant_unref(reply);
    }
    g_object_unref(bus);
    return owner;
}

// The keyring daemon is replaced by a new one between calls of one store, which then finds its
// session gone: every command still works, on a new connection.
int expect_reconnect_after_replacement() {
    auto store = make_linux_secret_store();
    if (!set_secret(*store, kAsr, "before-replacement")) return 1;
    if (status_json(*store, kAsr) != R"({"exists":true,"masked":"befo...ment"})") return 2;
    const std::string before = service_owner();
    if (testing::run_command("printf test | gnome-keyring-daemon --replace --unlock "
                             "--components=secrets >/dev/null 2>&1") != 0)
        return 3;
    for (int i = 0; i < 250 && (service_owner().empty() || service_owner() == before); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    if (service_owner() == before) return 4;
    const std::string status = status_json(*store, kAsr);
    if (status != R"({"exists":true,"masked":"befo...ment"})") {
        std::cerr << "after the replacement: " << status << "\n";
        return 5;
    }
    if (!set_secret(*store, kAsr, "after-the-replacement")) return 6;
    if (status_json(*store, kAsr) != R"({"exists":true,"masked":"afte...ment"})") return 7;
    return clear_secret(*store, kAsr) ? 0 : 8;
}

}  // namespace
}  // namespace pindle

int main(int argc, char** argv) {
    using namespace pindle;
    if (argc == 2 && std::string(argv[1]) == "--replaced-service") {
        return expect_reconnect_after_replacement();
    }
    if (argc == 3 && std::string(argv[1]) == "--status-is") {
        std::setlocale(LC_ALL, "");  // as the program's toolkit does at its start
        const std::string status = status_json(*make_linux_secret_store(), kAsr);
        if (status == argv[2]) return 0;
        std::cerr << "got " << status << ", wanted " << argv[2] << "\n";
        return 1;
    }
    if (argc == 2 && std::string(argv[1]) == "--without-bus") {
        return expect_open_failures(*make_linux_secret_store(), "The given address is empty");
    }
    if (argc == 2 && std::string(argv[1]) == "--stuck-service") {
        return expect_open_failures(*make_linux_secret_store(std::chrono::milliseconds(300)),
                                    "the Secret Service did not answer within 300 ms");
    }
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
