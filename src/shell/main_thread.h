#pragma once

#include <QCoreApplication>
#include <QEvent>
#include <QMetaObject>
#include <QThread>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <thread>
#include <type_traits>
#include <utility>

#include "core/result.h"

namespace pindle {

// What a caller gets when its call cannot reach the main thread.
inline constexpr char MAIN_THREAD_GONE[] = "the application is not running";

// Admits calls into the main thread's event loop while the application object lives. The shell
// opens it once that object exists and closes it when the loop has ended, before the object
// goes; a call queued then is dropped, and its waiting caller gets an error instead.
class MainThreadGate {
public:
    // Called on the main thread.
    static void open(QCoreApplication& app) {
        std::unique_lock lock(state().mutex);
        state().target = &app;
        state().main.store(std::this_thread::get_id());
    }

    // The application object is about to go: no thread is the main thread any more. Called on
    // the main thread, after close.
    static void forget() { state().main.store(std::thread::id()); }

    // Tells without touching the application object, which the main thread may be destroying.
    static bool on_main_thread() {
        const std::thread::id here = std::this_thread::get_id();
        return state().main.load() == here;
    }

    static void close() {
        QCoreApplication* target = nullptr;
        {
            std::unique_lock lock(state().mutex);
            target = std::exchange(state().target, nullptr);
        }
        if (target) QCoreApplication::removePostedEvents(target, QEvent::MetaCall);
    }

    // Queues fn for the main thread; false when the gate is closed. Either way fn (the copy that
    // was queued, or the argument) is destroyed once it has run or will not run.
    template <class Fn>
    static bool post(Fn&& fn) {
        std::shared_lock lock(state().mutex);
        if (!state().target) return false;
        return QMetaObject::invokeMethod(state().target, std::forward<Fn>(fn), Qt::QueuedConnection);
    }

private:
    struct State {
        std::shared_mutex mutex;
        QCoreApplication* target = nullptr;
        std::atomic<std::thread::id> main{};
    };
    // Never destroyed: tasks that were not waited for may still knock after main returns.
    static State& state() {
        static State* s = new State;
        return *s;
    }
};

inline bool on_main_thread() { return MainThreadGate::on_main_thread(); }

namespace detail {

// One call waiting for the main thread. Ends when the queued function has run, or when it is
// dropped without running.
template <class Value>
struct MainCall {
    std::mutex mutex;
    std::condition_variable ended;
    bool done = false;
    std::optional<Value> value;
};

// Owned by the queued function: marks the call ended whenever that function goes.
template <class Value>
class MainCallEnd {
public:
    explicit MainCallEnd(std::shared_ptr<MainCall<Value>> call) : m_call(std::move(call)) {}
    MainCallEnd(MainCallEnd&&) noexcept = default;
    MainCallEnd& operator=(MainCallEnd&&) = delete;
    ~MainCallEnd() {
        if (!m_call) return;
        {
            std::lock_guard lock(m_call->mutex);
            m_call->done = true;
        }
        m_call->ended.notify_all();
    }
    void set(Value v) {
        std::lock_guard lock(m_call->mutex);
        m_call->value.emplace(std::move(v));
    }

private:
    std::shared_ptr<MainCall<Value>> m_call;
};

struct Done {};

}  // namespace detail

// Runs fn on the main thread and waits for it; inline when already there. Empty when the call
// could not reach the main thread (no application, or it is quitting); fn has not run then.
template <class Fn>
auto try_run_on_main(Fn&& fn) {
    using R = std::invoke_result_t<Fn&>;
    using Value = std::conditional_t<std::is_void_v<R>, detail::Done, R>;
    const auto call_fn = [&fn]() -> Value {
        if constexpr (std::is_void_v<R>) {
            fn();
            return {};
        } else {
            return fn();
        }
    };
    if (on_main_thread()) return std::optional<Value>(call_fn());
    auto call = std::make_shared<detail::MainCall<Value>>();
    const bool queued = MainThreadGate::post(
        [end = detail::MainCallEnd<Value>(call), &call_fn]() mutable { end.set(call_fn()); });
    if (!queued) return std::optional<Value>();
    std::unique_lock lock(call->mutex);
    call->ended.wait(lock, [&] { return call->done; });
    return std::move(call->value);
}

// As try_run_on_main, for calls whose result says whether they failed: a call that could not
// reach the main thread fails with MAIN_THREAD_GONE.
template <class Fn>
auto run_on_main(Fn&& fn) -> std::invoke_result_t<Fn&> {
    auto result = try_run_on_main(std::forward<Fn>(fn));
    if (!result) return fail(MAIN_THREAD_GONE);
    return std::move(*result);
}

// Queues fn for the main thread without waiting; false when it cannot reach the main thread.
template <class Fn>
bool post_to_main(Fn&& fn) {
    return MainThreadGate::post(std::forward<Fn>(fn));
}

}  // namespace pindle
