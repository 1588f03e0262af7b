#pragma once

#include <exception>
#include <mutex>
#include <string>
#include <string_view>

#include "core/app/app_handle.h"
#include "core/result.h"

namespace pindle {

inline constexpr std::string_view RIGHT_ALT = "right_alt";
inline constexpr std::string_view POISONED_LOCK = "poisoned lock: another task failed inside";

// Removes the characters with the Unicode White_Space property from both ends.
std::string_view trim_white_space(std::string_view text);
// The stored form of a hotkey text: trimmed, inner U+0020 removed, "-" to "_", ASCII lower
// case, and every spelling of the right Alt key as "right_alt". May be empty.
std::string normalize_hotkey(std::string_view text);

// A mutex-guarded hotkey text. A failure (exception) while the lock is held leaves the store
// unusable: every later read and replacement fails with POISONED_LOCK.
class HotkeyStore {
public:
    explicit HotkeyStore(std::string initial) : m_text(std::move(initial)) {}

    Result<std::string> read() {
        std::string copy;
        if (auto s = with_lock([&](std::string& text) { copy = text; }); !s) return fail(s.error());
        return copy;
    }
    Status replace(std::string text) {
        return with_lock([&](std::string& stored) { stored = std::move(text); });
    }

    // Runs `fn` on the text under the lock; an exception out of `fn` poisons the store and
    // goes on to the caller.
    template <class F>
    Status with_lock(F&& fn) {
        std::lock_guard lock(m_mutex);
        if (m_poisoned) return fail(std::string(POISONED_LOCK));
        try {
            fn(m_text);
        } catch (...) {
            m_poisoned = true;
            throw;
        }
        return Ok{};
    }

    // Changes of the hotkey run one at a time under this lock, so that the hook follows the
    // last of two that race. The hook's procedure takes only the text's lock, so a change may
    // wait for the hook's thread while it holds this one.
    [[nodiscard]] std::unique_lock<std::mutex> lock_changes() { return std::unique_lock(m_changes); }

private:
    std::mutex m_changes;
    std::mutex m_mutex;
    bool m_poisoned = false;
    std::string m_text;
};

// The process's hotkey, "right_alt" in every new run.
HotkeyStore& init_current_hotkey();
inline HotkeyStore& CURRENT_HOTKEY = init_current_hotkey();

Result<std::string> current_hotkey(HotkeyStore& store = CURRENT_HOTKEY);

// Command bodies. `value` is the hotkey as the user typed it.
Result<std::string> get_hotkey(HotkeyStore& store = CURRENT_HOTKEY);
Result<std::string> set_hotkey(const AppHandle& app, std::string_view value,
                               HotkeyStore& store = CURRENT_HOTKEY);
bool test_hotkey_conflict(const AppHandle& app, std::string_view value);

}  // namespace pindle
