#pragma once

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>

#include <optional>
#include <type_traits>

namespace pindle {

inline bool on_main_thread() {
    return QCoreApplication::instance() &&
           QThread::currentThread() == QCoreApplication::instance()->thread();
}

// Runs fn on the main thread and waits for its result; inline when already there.
template <class Fn>
auto run_on_main(Fn&& fn) -> std::invoke_result_t<Fn> {
    using R = std::invoke_result_t<Fn>;
    if (on_main_thread()) return fn();
    if constexpr (std::is_void_v<R>) {
        QMetaObject::invokeMethod(QCoreApplication::instance(), std::forward<Fn>(fn),
                                  Qt::BlockingQueuedConnection);
    } else {
        std::optional<R> result;
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [&] { result.emplace(fn()); }, Qt::BlockingQueuedConnection);
        return std::move(*result);
    }
}

// Queues fn for the main thread without waiting.
template <class Fn>
void post_to_main(Fn&& fn) {
    QMetaObject::invokeMethod(QCoreApplication::instance(), std::forward<Fn>(fn), Qt::QueuedConnection);
}

}  // namespace pindle
