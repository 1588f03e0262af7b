#pragma once

#include <chrono>
#include <exception>
#include <functional>
#include <memory>

namespace pindle {

// How a task ended unfinished: it threw `error`, or no thread could be started for it (then
// `error` holds the system's failure and the task never ran).
struct TaskFailure {
    bool started = true;
    std::exception_ptr error;
};
using OnTaskFailure = std::function<void(const TaskFailure&)>;

// Threads for the application's tasks, never joined: quit does not wait for a task that is
// stuck. No task waits for a worker: an idle worker takes it, else a new thread is started.
// Idle workers end after a while.
class WorkerPool {
public:
    explicit WorkerPool(std::chrono::milliseconds idle_expiry = std::chrono::seconds(30));
    ~WorkerPool();
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    // Runs `task` on a worker; `on_failure`, when given, is called on the thread where the task
    // failed, before the task is destroyed. False when no idle worker is there and no thread can
    // be started: `on_failure` has been told and the task destroyed unrun.
    bool start(std::function<void()> task, OnTaskFailure on_failure = nullptr);

private:
    struct State;
    std::shared_ptr<State> m_state;
};

}  // namespace pindle
