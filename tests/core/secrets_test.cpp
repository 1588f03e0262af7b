/*
 * Tests the secret commands against a recording store: which names they accept, what set, clear
 * and status do to the stored entry, which store operation's failure each one reports, and how
 * keys are limited, checked and masked. The last tests go through dispatch_command, where
 * arguments are read before the name is checked, and the name is checked before a store is needed.
 */
#include "core/app/secrets.h"

#include <functional>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/app/command_table.h"
#include "support/fake_app.h"
#include "support/fake_secret_store.h"

namespace pindle {
namespace {

using namespace std::string_literals;

using ::testing::ElementsAre;
using testing::FakeSecretStore;

// Entries are keyed by service and secret name, so every lookup below pairs kService with the
// name.
const std::string kService(SECRET_SERVICE);
const std::string kAsr = "asr_api_key";
const std::string kPolish = "polish_api_key";

// A command as the table runs it, reduced to its error text ("" for success).
using Command = std::function<std::string(SecretStore&, const std::string& name)>;

// Maps success to an empty text so that each command's outcome compares as one string.
std::string error_of(const Status& s) { return s ? "" : s.error(); }

// set empty goes through set_secret but takes its clearing path, so it uses remove rather than
// write, as the failure cases show.
const std::pair<const char*, Command> kCommands[] = {
    {"set", [](SecretStore& s, const std::string& n) { return error_of(set_secret(s, n, "k-123")); }},
    {"set empty", [](SecretStore& s, const std::string& n) { return error_of(set_secret(s, n, "")); }},
    {"clear", [](SecretStore& s, const std::string& n) { return error_of(clear_secret(s, n)); }},
    {"status",
     [](SecretStore& s, const std::string& n) {
         auto r = get_secret_status(s, n);
         return r ? "" : r.error();
     }},
};

TEST(SecretNames, OnlyTheTwoExactNamesAreAccepted) {
    for (const auto& [label, command] : kCommands) {
        // Case changes, surrounding blanks, an empty text and other names are all refused; the s
        // suffix keeps the embedded NUL, making a 12-byte name that differs from kAsr only by that
        // byte.
        for (const std::string& name :
             {"ASR_API_KEY"s, "asr_api_key "s, " asr_api_key"s, ""s, "Polish_api_key"s,
              "asr_api_key\0"s, "openai_api_key"s}) {
            FakeSecretStore store;
            store.entries[{kService, kAsr}] = "kept";
            EXPECT_EQ(command(store, name), "unknown secret name") << label << " '" << name << "'";
            // The name is rejected before the store is opened, so no call reaches the store and
            // the existing entry stays.
            EXPECT_TRUE(store.calls.empty()) << label;
            EXPECT_EQ(store.entries.at({kService, kAsr}), "kept");
        }
        for (const std::string& name : {kAsr, kPolish}) {
            FakeSecretStore store;
            EXPECT_EQ(command(store, name), "") << label << " " << name;
            // Each accepted name opens the store first, even for a status or a clear on an empty
            // store.
            EXPECT_EQ(store.calls.front(), "open " + name);
        }
    }
}

TEST(SecretNames, Service) { EXPECT_EQ(SECRET_SERVICE, "roduzi.nortavi.pindlevoice"); }

TEST(SetSecret, StoresTheTextUntrimmedAndEmptyClears) {
    FakeSecretStore store;
    // Blanks and line ends are stored as given, not trimmed, and even a value of two spaces counts
    // as a key.
    for (const std::string value : {"  ", " key with blanks \n\r\t", "sk-1"}) {
        ASSERT_TRUE(set_secret(store, kAsr, value));
        EXPECT_EQ(store.entries.at({kService, kAsr}), value);
    }
    ASSERT_TRUE(set_secret(store, kAsr, ""));
    EXPECT_EQ(store.entries.count({kService, kAsr}), 0u);
    ASSERT_TRUE(set_secret(store, kAsr, "")) << "clearing a missing key succeeds";
    // Each call opens the store, then does one operation: a write for each of the three values,
    // then a remove for each empty value.
    EXPECT_THAT(store.calls, ElementsAre("open asr_api_key", "write asr_api_key", "open asr_api_key",
                                         "write asr_api_key", "open asr_api_key", "write asr_api_key",
                                         "open asr_api_key", "remove asr_api_key", "open asr_api_key",
                                         "remove asr_api_key"));
}

TEST(SecretCommands, ErrorTextsCarryTheStoresCause) {
    struct Case {
        const char* failing;
        const char* command;
        std::string error;
    };
    // The prefix follows the failing operation, not the command: set with an empty value reports a
    // failed remove as failed to clear secret.
    const Case cases[] = {
        {"open", "set", "failed to open secret store: no bus"},
        {"open", "set empty", "failed to open secret store: no bus"},
        {"open", "clear", "failed to open secret store: no bus"},
        {"open", "status", "failed to open secret store: no bus"},
        {"write", "set", "failed to save secret: no bus"},
        {"remove", "set empty", "failed to clear secret: no bus"},
        {"remove", "clear", "failed to clear secret: no bus"},
        {"read", "status", "failed to read secret status: no bus"},
        // An operation a command does not use cannot make it fail.
        {"write", "clear", ""},
        {"remove", "set", ""},
        {"read", "set", ""},
        {"write", "status", ""},
    };
    for (const Case& c : cases) {
        FakeSecretStore store;
        store.entries[{kService, kAsr}] = "earlier";
        store.failures[c.failing] = "no bus";
        // Only the command whose label matches the case is run against this store.
        for (const auto& [label, command] : kCommands) {
            if (std::string(label) != c.command) continue;
            EXPECT_EQ(command(store, kAsr), c.error) << c.failing << " / " << c.command;
        }
        // Any failure leaves the earlier value in place.
        if (!c.error.empty()) {
            EXPECT_EQ(store.entries.at({kService, kAsr}), "earlier");
        }
    }
}

TEST(ClearSecret, TwiceSucceedsTwice) {
    FakeSecretStore store;
    store.entries[{kService, kPolish}] = "p";
    EXPECT_TRUE(clear_secret(store, kPolish));
    // The second clear finds nothing and still succeeds.
    EXPECT_TRUE(clear_secret(store, kPolish));
    EXPECT_TRUE(store.entries.empty());
}

// The limit counts UTF-16 code units, not bytes: 640 two-unit emoji and 1280 three-byte characters
// (3840 bytes) pass at 1280 units, while 1281 a's or 1279 a's plus one emoji, 1281 units each, are
// refused.
TEST(SetSecret, LimitIsCheckedBeforeWritingAndKeepsTheEarlierKey) {
    const std::string emoji = "\U0001F600";  // two UTF-16 code units
    struct Case {
        std::string value;
        bool stored;
    };
    const Case cases[] = {
        {std::string(1280, 'a'), true},
        {[&] { std::string s; for (int i = 0; i < 640; ++i) s += emoji; return s; }(), true},
        {[] { std::string s; for (int i = 0; i < 1280; ++i) s += "键"; return s; }(), true},
        {std::string(1281, 'a'), false},
        {[&] { std::string s(1279, 'a'); return s + emoji; }(), false},
    };
    for (const Case& c : cases) {
        FakeSecretStore store;
        store.entries[{kService, kAsr}] = "earlier";
        Status s = set_secret(store, kAsr, c.value);
        if (c.stored) {
            EXPECT_TRUE(s) << c.value.size();
            EXPECT_EQ(store.entries.at({kService, kAsr}), c.value);
        } else {
            ASSERT_FALSE(s) << c.value.size();
            EXPECT_EQ(s.error().rfind("failed to save secret: ", 0), 0u);
            // The refusal must not quote the value, checked by looking for a run of its letters.
            EXPECT_EQ(s.error().find("aaaa"), std::string::npos);
            EXPECT_EQ(store.entries.at({kService, kAsr}), "earlier");
            // Only the open happened, so the size is checked after opening and before any write.
            EXPECT_THAT(store.calls, ElementsAre("open asr_api_key")) << "nothing written";
        }
    }
}

TEST(SetSecret, RefusesTextThatIsNotUtf8) {
    FakeSecretStore store;
    Status s = set_secret(store, kAsr, "ab\xff");
    // Text that is not UTF-8 is refused before anything is written, under the save prefix.
    EXPECT_EQ(s.error(), "failed to save secret: the key is not valid UTF-8 text");
    EXPECT_TRUE(store.entries.empty());
}

// Eight code points or fewer mask to four stars and an empty key to nothing; from nine on, the
// first four and last four code points are kept around three dots, so 123456789 becomes
// 1234...6789, and inner blanks inside the kept ends survive.
TEST(MaskSecret, CountsCodePoints) {
    const std::string grin = "\U0001F600";
    const std::pair<std::string, std::string> cases[] = {
        {"", ""},
        {"a", "****"},
        {"12345678", "****"},
        {"123456789", "1234...6789"},
        {"abcdefghijkl", "abcd...ijkl"},
        {"语音输入测试密钥", "****"},  // eight characters, 24 bytes
        {"语音输入测试密钥九", "语音输入...试密钥九"},
        {grin + grin + grin + grin + "x" + grin + grin + grin + grin,
         grin + grin + grin + grin + "..." + grin + grin + grin + grin},
        {"abc" + grin + "defg" + grin + "hij", "abc" + grin + "..." + grin + "hij"},
        {"abcde\nfg h", "abcd...fg h"},
    };
    for (const auto& [text, masked] : cases) EXPECT_EQ(mask_secret(text), masked) << text;
}

// Keys are written exists then masked, compactly, with quotes, backslashes and newlines escaped
// and other UTF-8 left as it is.
TEST(SecretStatusJson, CompactWithExistsFirst) {
    EXPECT_EQ(serialize_secret_status({true, "abcd...ijkl"}),
              R"({"exists":true,"masked":"abcd...ijkl"})");
    EXPECT_EQ(serialize_secret_status({false, ""}), R"({"exists":false,"masked":""})");
    EXPECT_EQ(serialize_secret_status({true, "a\"b\\...\n密钥"}),
              R"({"exists":true,"masked":"a\"b\\...\n密钥"})");
}

TEST(GetSecretStatus, ExistsAndMaskedForEachStoredState) {
    FakeSecretStore store;
    // Reads the store again on every call; value() assumes the read succeeds.
    auto status = [&] { return serialize_secret_status(get_secret_status(store, kAsr).value()); };
    EXPECT_EQ(status(), R"({"exists":false,"masked":""})");
    // An empty stored value still exists; only a missing entry reports false.
    store.entries[{kService, kAsr}] = "";  // written by another program
    EXPECT_EQ(status(), R"({"exists":true,"masked":""})");
    ASSERT_TRUE(set_secret(store, kAsr, " sk-live\n0123 "));
    // The 14-character key keeps its blanks: the first four are space, s, k, dash and the last
    // four 1, 2, 3, space.
    EXPECT_EQ(status(), R"({"exists":true,"masked":" sk-...123 "})");
    ASSERT_TRUE(set_secret(store, kAsr, ""));
    EXPECT_EQ(status(), R"({"exists":false,"masked":""})");
    // Status reads the entry itself rather than relying on what was last written.
    EXPECT_EQ(store.calls.back(), "read asr_api_key");
}

// Through the command table, as the pages call it.
struct Reply {
    // Counts how often the callback ran and keeps its last result.
    int answers = 0;
    std::optional<Result<Json>> value;
};

Reply call(const AppHandle& app, const std::string& name, Json args) {
    Reply reply;
    // The callback writes into the local reply by reference, so it must have run before call
    // returns, which the count of one checks.
    EXPECT_TRUE(dispatch_command(app, {name, std::move(args), [&](Result<Json> r) {
                                           ++reply.answers;
                                           reply.value.emplace(std::move(r));
                                       }}));
    EXPECT_EQ(reply.answers, 1);
    return reply;
}

TEST(SecretCommandTable, RepliesNeverHoldTheKey) {
    auto app = testing::FakeApp::make();
    FakeSecretStore store;
    app->services.secrets = &store;
    const std::string key = "sk-proj-SECRET-0123456789";

    // The extra app argument is ignored, and a successful set answers null.
    Reply set = call(app, "set_secret", {{"name", kAsr}, {"value", key}, {"app", 1}});
    ASSERT_TRUE(set.value->ok());
    EXPECT_EQ(set.value->value(), Json(nullptr));
    EXPECT_EQ(store.entries.at({kService, kAsr}), key);

    Reply status = call(app, "get_secret_status", {{"name", kAsr}});
    ASSERT_TRUE(status.value->ok());
    // The 25-character key masks to its first and last four characters, so nothing from its middle
    // appears in the reply.
    EXPECT_EQ(status.value->value().dump(), R"({"exists":true,"masked":"sk-p...6789"})");
    EXPECT_EQ(status.value->value().dump().find("SECRET"), std::string::npos);

    // A read failure reaches the caller as the command's error.
    store.failures["read"] = "cannot read";
    Reply failed = call(app, "get_secret_status", {{"name", kAsr}});
    EXPECT_EQ(failed.value->error(), "failed to read secret status: cannot read");

    Reply cleared = call(app, "clear_secret", {{"name", kAsr}});
    ASSERT_TRUE(cleared.value->ok());
    EXPECT_EQ(cleared.value->value(), Json(nullptr));
    EXPECT_TRUE(store.entries.empty());
}

TEST(SecretCommandTable, ArgumentsAreReadNameFirst) {
    auto app = testing::FakeApp::make();
    FakeSecretStore store;
    app->services.secrets = &store;
    struct Case {
        const char* command;
        Json args;
        std::string error;
    };
    // Arguments are parsed in order, name then value, and both before the name is checked: the
    // nope case reports the null value, not the name. Only when both parse is the name refused.
    const Case cases[] = {
        {"set_secret", Json::object(),
         "invalid args `name` for command `set_secret`: missing required key name"},
        {"set_secret", {{"name", 5}, {"value", "k"}},
         "invalid args `name` for command `set_secret`: invalid type: integer `5`, expected a string"},
        {"set_secret", {{"name", kAsr}},
         "invalid args `value` for command `set_secret`: missing required key value"},
        {"set_secret", {{"name", "nope"}, {"value", nullptr}},
         "invalid args `value` for command `set_secret`: invalid type: null, expected a string"},
        {"clear_secret", {{"value", kAsr}},
         "invalid args `name` for command `clear_secret`: missing required key name"},
        {"get_secret_status", {{"name", true}},
         "invalid args `name` for command `get_secret_status`: invalid type: boolean `true`, expected a string"},
        {"set_secret", {{"name", "ASR_API_KEY"}, {"value", ""}}, "unknown secret name"},
    };
    for (const Case& c : cases) {
        Reply reply = call(app, c.command, c.args);
        ASSERT_FALSE(reply.value->ok()) << c.command << " " << c.args.dump();
        EXPECT_EQ(reply.value->error(), c.error);
    }
    // None of these cases got as far as the store.
    EXPECT_TRUE(store.calls.empty());
}

TEST(SecretCommandTable, WithoutAStoreNamesAreCheckedFirst) {
    auto app = testing::FakeApp::make();  // the platform has no credential store
    // Without a store every command on an accepted name fails at opening, even the empty set that
    // would only clear.
    const std::string opened = "failed to open secret store: no credential store is available on this system";
    EXPECT_EQ(call(app, "set_secret", {{"name", kAsr}, {"value", "k"}}).value->error(), opened);
    EXPECT_EQ(call(app, "set_secret", {{"name", kAsr}, {"value", ""}}).value->error(), opened);
    EXPECT_EQ(call(app, "clear_secret", {{"name", kPolish}}).value->error(), opened);
    EXPECT_EQ(call(app, "get_secret_status", {{"name", kAsr}}).value->error(), opened);
    // An unknown name is refused before the missing store matters.
    EXPECT_EQ(call(app, "get_secret_status", {{"name", "x"}}).value->error(), "unknown secret name");
}

}  // namespace
}  // namespace pindle
