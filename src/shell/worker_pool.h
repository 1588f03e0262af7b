#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>

namespace pindle {

// Threads for the application's tasks, never joined: quit does not wait for a task that is
// stuck. No task waits for a worker: an idle worker takes it, else a new thread is started.
// Idle workers end after a while.
class WorkerPool {
public:
    explicit WorkerPool(std::chrono::milliseconds idle_expiry = std::chrono::seconds(30));
    ~WorkerPool();
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    // Runs `task` on a worker. False, with `task` destroyed without running, when no idle
    // worker is there and no thread can be started.
    bool start(std::function<void()> task);

    // While a task that did not run, or that threw, is being destroyed: why, on the thread
    // that destroys it; empty otherwise. What the task holds may answer for it with this.
    static const std::string& ending_cause();

private:
    struct State;
    std::shared_ptr<State> m_state;
};

}  // namespace pindle
