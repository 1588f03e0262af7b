/*
 * Tests reading shortcut text into a Shortcut and writing its text form, which lists modifiers as
 * shift, control, alt, super and then the key's code name. ShortcutRegistry parses text, refuses
 * duplicates, asks a grabber for each new shortcut and passes on only the events for shortcuts it
 * holds; FakeGrabber logs those grabs and lets the test fire events.
 */
#include "core/voice/shortcut.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/voice/hotkey.h"
#include "core/voice/shortcut_registry.h"

namespace pindle {
namespace {

using ::testing::ElementsAre;

TEST(ShortcutText, ReadAndWritten) {
    struct Case {
        std::string text, form;
    };
    // Parts match without case and with spaces trimmed; ctrl, cmdorctrl, win, option and meta map
    // onto the four modifiers, a repeated modifier counts once, and names such as esc, return and
    // pgdown map to key codes.
    const Case cases[] = {
        {"Ctrl+Shift+A", "shift+control+KeyA"},
        {"ctrl+shift+a", "shift+control+KeyA"},
        {" Ctrl + Shift + A ", "shift+control+KeyA"},
        {"super+alt+control+shift+KeyZ", "shift+control+alt+super+KeyZ"},
        {"CmdOrCtrl+Win+Option+0", "control+alt+super+Digit0"},
        {"Meta+Digit7", "super+Digit7"},
        {"F9", "F9"},
        {"f24", "F24"},
        {"alt+space", "alt+Space"},
        {"Ctrl+Esc", "control+Escape"},
        {"ctrl+return", "control+Enter"},
        {"shift+pgdown", "shift+PageDown"},
        {"ctrl+up", "control+ArrowUp"},
        {"Ctrl+-", "control+Minus"},
        {"ctrl+_", "control+Minus"},  // the stored form of "Ctrl+-"
        {"ctrl+ctrl+numpadadd", "control+NumpadAdd"},
        {"ctrl+[", "control+BracketLeft"},
        {"ctrl+printscreen", "control+PrintScreen"},
    };
    for (const Case& c : cases) {
        auto shortcut = parse_shortcut(c.text);
        ASSERT_TRUE(shortcut) << c.text << ": " << shortcut.error();
        EXPECT_EQ(shortcut_text_form(shortcut.value()), c.form) << c.text;
        // The stored hotkey reads as the same shortcut as the typed text.
        EXPECT_EQ(parse_shortcut(normalize_hotkey(c.text)).value(), shortcut.value()) << c.text;
        // The text form reads back as itself.
        EXPECT_EQ(parse_shortcut(c.form).value(), shortcut.value()) << c.form;
    }
    // Every key's code value reads back as that key.
    for (int i = 0; i < KEY_CODE_COUNT; ++i) {
        // The cast assumes KeyCode values run from 0 to KEY_CODE_COUNT - 1.
        auto key = static_cast<KeyCode>(i);
        EXPECT_EQ(parse_shortcut(key_code_name(key)).value().key, key) << key_code_name(key);
    }
}

// A digit alone is the key Digit0 to Digit9, typed bare, with modifiers, or in its code name.
TEST(ShortcutText, EachDigitIsTheKeyOfItsDigit) {
    // A bare digit is a key, not a modifier, so a single digit alone parses.
    for (char d = '0'; d <= '9'; ++d) {
        const std::string code = std::string("Digit") + d;
        for (const std::string& text : {std::string("ctrl+") + d, std::string("Ctrl+Shift+") + d,
                                        std::string(1, d), "alt+" + code}) {
            auto shortcut = parse_shortcut(text);
            ASSERT_TRUE(shortcut) << text << ": " << shortcut.error();
            EXPECT_EQ(key_code_name(shortcut.value().key), code) << text;
            EXPECT_EQ(parse_shortcut(normalize_hotkey(text)).value(), shortcut.value()) << text;
        }
        EXPECT_EQ(shortcut_text_form(parse_shortcut(std::string("ctrl+") + d).value()), "control+" + code);
    }
}

TEST(ShortcutText, NoShortcut) {
    // Errors quote the whole text, then the cause; the tab in ctrl+\ta is not trimmed away as
    // spaces are, and the first bad part is named, so in hyper+a it is hyper.
    const std::pair<std::string, std::string> cases[] = {
        {"", "invalid shortcut \"\": empty part"},
        {"right_alt", "invalid shortcut \"right_alt\": unknown key \"right_alt\""},
        {"ctrl+shift", "invalid shortcut \"ctrl+shift\": no key"},
        {"ctrl+a+b", "invalid shortcut \"ctrl+a+b\": more than one key"},
        {"ctrl++a", "invalid shortcut \"ctrl++a\": empty part"},
        {"ctrl+", "invalid shortcut \"ctrl+\": empty part"},
        {"ctrl+\ta", "invalid shortcut \"ctrl+\ta\": unknown key \"\ta\""},
        {"hyper+a", "invalid shortcut \"hyper+a\": unknown key \"hyper\""},
        {"ctrl+\xC3\x84", "invalid shortcut \"ctrl+\xC3\x84\": unknown key \"\xC3\x84\""},
    };
    for (const auto& [text, error] : cases) EXPECT_EQ(parse_shortcut(text).error(), error);
}

// Records grabs; refuses the shortcuts in `taken`, as another program's grab would.
class FakeGrabber : public ShortcutGrabber {
public:
    // Points at the test's log, so grab and ungrab calls show in the order they happened.
    std::vector<std::string>* calls;
    std::vector<Shortcut> taken;
    ShortcutHandler listener;

    explicit FakeGrabber(std::vector<std::string>* log) : calls(log) {}
    Status grab(const Shortcut& s) override {
        calls->push_back("grab " + shortcut_text_form(s));
        for (const Shortcut& t : taken)
            if (t == s) return fail(shortcut_taken_error(s));
        return Ok{};
    }
    Status ungrab(const Shortcut& s) override {
        calls->push_back("ungrab " + shortcut_text_form(s));
        return Ok{};
    }
    // Keeps the handler the registry installs, so the test can fire key events as the platform
    // would.
    void set_listener(ShortcutHandler l) override { listener = std::move(l); }
};

TEST(ShortcutRegistry, RefusesWhatIsHeldAndPassesOnRegisteredEventsOnly) {
    std::vector<std::string> calls;
    // The registry takes ownership; grabber stays usable only while registry lives.
    auto owned = std::make_unique<FakeGrabber>(&calls);
    FakeGrabber* grabber = owned.get();
    grabber->taken = {parse_shortcut("ctrl+alt+t").value()};
    ShortcutRegistry registry(std::move(owned));
    std::vector<std::string> delivered;
    registry.set_handler([&](const Shortcut& s, ShortcutState state) {
        delivered.push_back(shortcut_text_form(s) +
                            (state == ShortcutState::pressed ? " pressed" : " released"));
    });

    ASSERT_TRUE(registry.register_shortcut("Ctrl+Shift+A"));
    // The same shortcut with its parts in another order is refused from the registry's own record,
    // without a second grab.
    EXPECT_EQ(registry.register_shortcut("shift+ctrl+a").error(),
              "shortcut shift+control+KeyA is already registered");
    // A taken shortcut is grabbed, refused by the grabber and not recorded.
    EXPECT_EQ(registry.register_shortcut("Ctrl+Alt+T").error(),
              "shortcut control+alt+KeyT is taken by another program");
    EXPECT_EQ(registry.register_shortcut("nope").error(),
              "invalid shortcut \"nope\": unknown key \"nope\"");
    EXPECT_EQ(registry.unregister_shortcut("F9").error(), "shortcut F9 is not registered");

    // Of the four events, only the two for the held shortcut before it was unregistered pass
    // through; ctrl+alt+t was never held, and the last one comes after unregistering.
    grabber->listener(parse_shortcut("ctrl+shift+a").value(), ShortcutState::pressed);
    grabber->listener(parse_shortcut("ctrl+shift+a").value(), ShortcutState::released);
    grabber->listener(parse_shortcut("ctrl+alt+t").value(), ShortcutState::pressed);
    ASSERT_TRUE(registry.unregister_shortcut("ctrl+shift+a"));
    grabber->listener(parse_shortcut("ctrl+shift+a").value(), ShortcutState::pressed);

    EXPECT_THAT(delivered, ElementsAre("shift+control+KeyA pressed", "shift+control+KeyA released"));
    // Invalid text and the unregistered F9 never reach the grabber.
    EXPECT_THAT(calls, ElementsAre("grab shift+control+KeyA", "grab control+alt+KeyT",
                                   "ungrab shift+control+KeyA"));
    // Once given back it can be had again.
    EXPECT_TRUE(registry.register_shortcut("Ctrl+Shift+A"));
}

}  // namespace
}  // namespace pindle
