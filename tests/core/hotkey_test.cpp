/*
 * Checks hotkey handling. normalize_hotkey folds spellings of one key into a single lower-case
 * form. HotkeyStore keeps the current value behind a lock that a failure inside poisons.
 * set_hotkey moves the registration from the old hotkey to the new one, using the global shortcut
 * service and the keyboard hook. Right Alt is taken by the hook rather than registered, so
 * changing to or from it touches the service on one side only. Each failed change tested here
 * leaves the old hotkey stored. The commands reach the same functions through the table.
 */
#include "core/voice/hotkey.h"

#include <chrono>
#include <functional>
#include <future>
#include <optional>
#include <stdexcept>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/app/command_table.h"
#include "core/services/global_shortcuts.h"
#include "core/services/keyboard_hook.h"
#include "support/fake_app.h"

namespace pindle {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using testing::FakeApp;

TEST(NormalizeHotkey, Table) {
    struct Case {
        std::string input, expected;
    };
    // Every spelling of right Alt folds to right_alt. Otherwise, plain spaces are dropped
    // anywhere, ASCII letters are lower-cased and a hyphen becomes an underscore. Other
    // White_Space is trimmed only at the ends.
    const Case cases[] = {
        {"  Right-Alt  ", "right_alt"},
        {"R Alt", "right_alt"},
        {"ALT-RIGHT", "right_alt"},
        {"RightAlt", "right_alt"},
        {"ralt", "right_alt"},
        {"right_alt", "right_alt"},
        {"Ctrl + Shift + A", "ctrl+shift+a"},
        {"Ctrl+\xC3\x84", "ctrl+\xC3\x84"},                  // only ASCII letters change case
        {"ctrl+\ta", "ctrl+\ta"},                            // inner tab stays
        {"ctrl+\xC2\xA0" "a", "ctrl+\xC2\xA0" "a"},          // inner no-break space stays
        {"\t\n\r\xC2\xA0\xE3\x80\x80" "F9\xE2\x80\xA8\xC2\x85\v", "f9"},  // White_Space both ends
        {"\xE1\x9A\x80\xE2\x80\x8A\xE2\x80\xAF\xE2\x81\x9F" "x\xE2\x80\x80", "x"},
        {"\xE2\x80\x8B" "a", "\xE2\x80\x8B" "a"},            // U+200B is not White_Space
        {"right alt x", "rightaltx"},
        {"r-alt", "r_alt"},
        {"   ", ""},
        {"\xE3\x80\x80", ""},
        {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(normalize_hotkey(c.input), c.expected) << c.input;
    EXPECT_EQ(trim_white_space(" \xE3\x80\x80 Ctrl + A\t"), "Ctrl + A");
}

TEST(HotkeyStore, FailureUnderTheLockPoisonsEveryLaterUse) {
    HotkeyStore store{"right_alt"};
    ASSERT_TRUE(store.replace("f9"));
    EXPECT_EQ(store.read().value(), "f9");
    // A throw from inside with_lock poisons the store. Every later read, replace and get_hotkey
    // then returns the same error instead of a value.
    EXPECT_THROW((void)store.with_lock([](std::string&) { throw std::runtime_error("boom"); }),
                 std::runtime_error);
    EXPECT_EQ(store.read().error(), "poisoned lock: another task failed inside");
    EXPECT_EQ(store.replace("f10").error(), "poisoned lock: another task failed inside");
    EXPECT_EQ(get_hotkey(store).error(), "poisoned lock: another task failed inside");

    auto app = FakeApp::make();
    EXPECT_EQ(set_hotkey(app, "f10", store).error(), "poisoned lock: another task failed inside");
    // An empty text is refused before the store is touched, so it reports the empty error even
    // though the store is poisoned.
    EXPECT_EQ(set_hotkey(app, "  ", store).error(), "hotkey cannot be empty");
}

TEST(HotkeyStore, ProcessStoreStartsAtRightAlt) {
    // The process-wide store that current_hotkey() reads starts as right_alt.
    EXPECT_EQ(current_hotkey().value(), "right_alt");
}

// Records the service calls; refuses the texts in `refused` and, like the real service,
// texts that name no shortcut and anything registered already.
class FakeShortcuts : public GlobalShortcuts {
public:
    std::vector<std::string> calls;
    std::set<std::string> refused;
    std::set<std::string> held;  // normalised texts registered now

    Status register_shortcut(std::string_view text) override {
        calls.push_back("register " + std::string(text));
        // The checks run in order: parse failure, then a refused text, then a normalised text that
        // is held already. The last check is what makes registering the current hotkey again fail.
        if (auto parsed = parse_shortcut(text); !parsed) return fail(parsed.error());
        if (refused.count(std::string(text))) return fail("taken by another program");
        if (!held.insert(normalize_hotkey(text)).second) return fail("already registered");
        return Ok{};
    }
    Status unregister_shortcut(std::string_view text) override {
        calls.push_back("unregister " + std::string(text));
        if (!held.erase(normalize_hotkey(text))) return fail("not registered");
        return Ok{};
    }
    void set_handler(ShortcutHandler) override {}
};

class SetHotkey : public ::testing::Test {
protected:
    // The fake service is attached before each test. A test that needs no service sets the pointer
    // to null itself.
    void SetUp() override { app->shortcuts = &shortcuts; }
    // Puts the store and the service into the state of a run whose hotkey is `text`.
    void start_with(const std::string& text) {
        ASSERT_TRUE(set_hotkey(app, text, store));
        shortcuts.calls.clear();
    }

    std::shared_ptr<FakeApp> app = FakeApp::make();
    FakeShortcuts shortcuts;
    HotkeyStore store{"right_alt"};
};

TEST_F(SetHotkey, StepsInOrder) {
    // The service is given the trimmed text in its own case, while the store and the reply hold
    // the normalised form.
    EXPECT_EQ(set_hotkey(app, "  Ctrl+Shift+A ", store).value(), "ctrl+shift+a");
    EXPECT_THAT(shortcuts.calls, ElementsAre("register Ctrl+Shift+A"));
    EXPECT_EQ(get_hotkey(store).value(), "ctrl+shift+a");

    shortcuts.calls.clear();
    EXPECT_EQ(set_hotkey(app, "Ctrl+Shift+A", store).value(), "ctrl+shift+a");
    // Setting the same hotkey again still unregisters and registers it. The unregister uses the
    // normalised form and the register uses the given text.
    EXPECT_THAT(shortcuts.calls, ElementsAre("unregister ctrl+shift+a", "register Ctrl+Shift+A"));

    shortcuts.calls.clear();
    EXPECT_EQ(set_hotkey(app, "F9", store).value(), "f9");
    EXPECT_THAT(shortcuts.calls, ElementsAre("unregister ctrl+shift+a", "register F9"));

    shortcuts.calls.clear();
    EXPECT_EQ(set_hotkey(app, "RALT", store).value(), "right_alt");
    // Going to right Alt only unregisters the old shortcut, so nothing stays registered with the
    // service.
    EXPECT_THAT(shortcuts.calls, ElementsAre("unregister f9"));
    EXPECT_THAT(shortcuts.held, IsEmpty());
    EXPECT_EQ(get_hotkey(store).value(), "right_alt");
}

// Records what it is told about the right Alt key, also among the service's calls; refuses
// the key with `refusal` when set. `while_taking` runs during a take, as the hook's thread
// would.
class TakingHook : public KeyboardHook {
public:
    explicit TakingHook(std::vector<std::string>* log = nullptr) : m_log(log) {}
    std::vector<bool> takes;
    std::optional<std::string> refusal;
    std::function<void()> while_taking;
    Result<void*> install(HookProc) override { return static_cast<void*>(this); }
    Status take_right_alt(bool take) override {
        takes.push_back(take);
        if (m_log) m_log->push_back(take ? "take right alt" : "let go of right alt");
        if (!take) return Ok{};
        if (while_taking) while_taking();
        if (refusal) return fail(*refusal);
        return Ok{};
    }

private:
    std::vector<std::string>* m_log;
};

TEST_F(SetHotkey, TheHookTakesRightAltOnlyWhileItIsTheHotkey) {
    TakingHook hook;
    app->services.keyboard_hook = &hook;
    ASSERT_TRUE(set_hotkey(app, "F9", store));
    ASSERT_TRUE(set_hotkey(app, "Right Alt", store));
    ASSERT_TRUE(set_hotkey(app, "Ctrl+Shift+A", store));
    // A change that does not land tells the hook nothing.
    EXPECT_FALSE(set_hotkey(app, "  ", store));
    shortcuts.refused = {"Ctrl+Alt+T"};
    EXPECT_FALSE(set_hotkey(app, "Ctrl+Alt+T", store));
    // Each change that lands tells the hook whether to take right Alt: false for F9, true for
    // right Alt, false again for Ctrl+Shift+A. The empty change and the refused change add
    // nothing.
    EXPECT_THAT(hook.takes, ElementsAre(false, true, false));
}

TEST_F(SetHotkey, RightAltHeldByAnotherProgramKeepsThePreviousHotkey) {
    TakingHook hook(&shortcuts.calls);
    app->services.keyboard_hook = &hook;
    start_with("f9");
    EXPECT_EQ(set_hotkey(app, "Right Alt", store).value(), "right_alt");
    // The key is taken before the shortcut goes.
    EXPECT_THAT(shortcuts.calls, ElementsAre("take right alt", "unregister f9"));

    start_with("f9");
    hook.refusal = "another program holds the right Alt key";
    // A refusal by the hook is returned with the hook's own message, and the hook is told to let
    // go again.
    EXPECT_EQ(set_hotkey(app, "ralt", store).error(), "another program holds the right Alt key");
    // F9 stays registered, and the hook stops trying for the key.
    EXPECT_THAT(shortcuts.calls, ElementsAre("take right alt", "let go of right alt"));
    EXPECT_EQ(get_hotkey(store).value(), "f9");
    EXPECT_THAT(shortcuts.held, ElementsAre("f9"));

    // Refused while right Alt is the hotkey already: it stays, and the hook keeps trying.
    hook.refusal.reset();
    start_with("right_alt");
    hook.refusal = "another program holds the right Alt key";
    // Even an unchanged right Alt asks the hook again, and its refusal is reported as a failure.
    EXPECT_FALSE(set_hotkey(app, "right_alt", store));
    EXPECT_THAT(shortcuts.calls, ElementsAre("take right alt"));
    EXPECT_EQ(get_hotkey(store).value(), "right_alt");
}

// The hook's procedure reads the store on the hook's thread, which a take waits for.
TEST_F(SetHotkey, TheStoreCanBeReadWhileATakeWaits) {
    TakingHook hook;
    app->services.keyboard_hook = &hook;
    start_with("f9");
    // Kept past the command, so that a reader that is locked out fails the test, not hangs it.
    std::future<Result<std::string>> reader;
    bool read = false;
    hook.while_taking = [&] {
        // The read runs on another thread, as the hook's would, while set_hotkey waits inside the
        // take. If set_hotkey held the store's lock across the take, the read would block, the
        // wait would time out and read would stay false.
        reader = std::async(std::launch::async, [&] { return current_hotkey(store); });
        read = reader.wait_for(std::chrono::seconds(10)) == std::future_status::ready;  // a bound only
    };
    EXPECT_TRUE(set_hotkey(app, "right_alt", store));
    EXPECT_TRUE(read);
}

TEST_F(SetHotkey, EmptyChangesNothing) {
    start_with("f9");
    // Text made only of White_Space is empty after trimming. It is refused before any service
    // call.
    EXPECT_EQ(set_hotkey(app, " \t\xE3\x80\x80", store).error(), "hotkey cannot be empty");
    EXPECT_THAT(shortcuts.calls, IsEmpty());
    EXPECT_EQ(get_hotkey(store).value(), "f9");
}

TEST_F(SetHotkey, RefusedShortcutKeepsThePreviousOneWorking) {
    start_with("f9");
    shortcuts.refused = {"Ctrl+Alt+T"};
    EXPECT_EQ(set_hotkey(app, "Ctrl+Alt+T", store).error(),
              "failed to register hotkey: taken by another program");
    // The old shortcut, already unregistered, is registered again so it keeps working. The error
    // is the service's message behind a fixed prefix.
    EXPECT_THAT(shortcuts.calls,
                ElementsAre("unregister f9", "register Ctrl+Alt+T", "register f9"));
    EXPECT_EQ(get_hotkey(store).value(), "f9");
    EXPECT_THAT(shortcuts.held, ElementsAre("f9"));

    // From right Alt there is nothing to give back.
    start_with("right_alt");
    EXPECT_FALSE(set_hotkey(app, "Ctrl+Alt+T", store));
    // The call log holds only the single failed registration, and right_alt stays stored.
    EXPECT_THAT(shortcuts.calls, ElementsAre("register Ctrl+Alt+T"));
    EXPECT_EQ(get_hotkey(store).value(), "right_alt");
}

TEST_F(SetHotkey, WithoutAServiceOnlyRightAltCanBeSet) {
    app->shortcuts = nullptr;
    // With no service, any registered shortcut fails with this message, but right Alt needs none
    // and is set. The conflict test then reports F9 as a conflict.
    EXPECT_EQ(set_hotkey(app, "F9", store).error(),
              "failed to register hotkey: global shortcuts are not available");
    EXPECT_EQ(set_hotkey(app, "Right Alt", store).value(), "right_alt");
    EXPECT_TRUE(test_hotkey_conflict(app, "F9"));
}

TEST_F(SetHotkey, ConflictTestLeavesNoRegistration) {
    start_with("f9");
    shortcuts.refused = {"Ctrl+Alt+T"};
    // test_hotkey_conflict is true when a text cannot be registered now: an empty one, the held
    // current hotkey, or a refused one. Right Alt is not sent to the service at all. A text that
    // does register is unregistered at once, so only f9 stays held.
    EXPECT_FALSE(test_hotkey_conflict(app, "right alt"));
    EXPECT_TRUE(test_hotkey_conflict(app, ""));
    EXPECT_TRUE(test_hotkey_conflict(app, " F9 "));  // the current hotkey is held already
    EXPECT_TRUE(test_hotkey_conflict(app, "Ctrl+Alt+T"));
    EXPECT_FALSE(test_hotkey_conflict(app, " Ctrl+B "));
    EXPECT_THAT(shortcuts.calls,
                ElementsAre("register ", "register F9", "register Ctrl+Alt+T", "register Ctrl+B",
                            "unregister Ctrl+B"));
    EXPECT_THAT(shortcuts.held, ElementsAre("f9"));
}

TEST(HotkeyCommands, ThroughTheTable) {
    auto app = FakeApp::make();
    FakeShortcuts shortcuts;
    app->shortcuts = &shortcuts;
    // Every command here must be handled. The helper returns the stored reply, and value() throws
    // if no reply came.
    auto call = [&](const std::string& name, Json args) {
        std::optional<Result<Json>> reply;
        EXPECT_TRUE(dispatch_command(app, {name, std::move(args), [&](Result<Json> r) {
                                               reply.emplace(std::move(r));
                                           }}));
        return std::move(reply).value();
    };
    EXPECT_EQ(call("get_hotkey", Json::object()).value(), "right_alt");
    EXPECT_EQ(call("set_hotkey", {{"value", "Ctrl+K"}}).value(), "ctrl+k");
    EXPECT_EQ(call("get_hotkey", Json::object()).value(), "ctrl+k");
    // The current hotkey counts as a conflict because it is held already. Right Alt does not,
    // since it needs no registration.
    EXPECT_EQ(call("test_hotkey_conflict", {{"value", "ctrl+k"}}).value(), true);
    EXPECT_EQ(call("test_hotkey_conflict", {{"value", "ralt"}}).value(), false);
    EXPECT_EQ(call("set_hotkey", {{"value", "  "}}).error(), "hotkey cannot be empty");
    EXPECT_EQ(call("set_hotkey", {{"value", 5}}).error(),
              "invalid args `value` for command `set_hotkey`: invalid type: integer `5`, "
              "expected a string");
    EXPECT_EQ(call("test_hotkey_conflict", Json::object()).error(),
              "invalid args `value` for command `test_hotkey_conflict`: missing required key value");
    EXPECT_EQ(call("set_hotkey", {{"value", "ralt"}}).value(), "right_alt");
    // Ending on right Alt unregisters ctrl+k, leaving the service holding nothing.
    EXPECT_THAT(shortcuts.held, IsEmpty());
}

}  // namespace
}  // namespace pindle
