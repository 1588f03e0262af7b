#include "shell/worker_pool.h"

#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>

namespace pindle {

namespace {

thread_local std::string t_ending_cause;

// Destroys a task with its cause of ending said for the while.
void end_task(std::function<void()>& task, std::string cause) {
    t_ending_cause = std::move(cause);
    task = nullptr;
    t_ending_cause.clear();
}

}  // namespace

const std::string& WorkerPool::ending_cause() { return t_ending_cause; }

// Shared by the pool and its workers, which may outlive it.
struct WorkerPool::State {
    std::chrono::milliseconds idle_expiry;
    std::mutex mutex;
    std::condition_variable woken;
    std::deque<std::function<void()>> tasks;
    // Workers waiting for a task that no task has been handed to yet.
    size_t idle = 0;

    static void work(const std::shared_ptr<State>& state, std::function<void()> task) {
        for (;;) {
            // A failed task ends alone; the worker goes on. What it holds goes before the
            // worker waits.
            try {
                task();
                task = nullptr;
            } catch (const std::exception& e) {
                end_task(task, std::string("the command failed: ") + e.what());
            } catch (...) {
                end_task(task, "the command failed");
            }
            std::unique_lock lock(state->mutex);
            ++state->idle;
            if (!state->woken.wait_for(lock, state->idle_expiry, [&] { return !state->tasks.empty(); })) {
                --state->idle;
                return;
            }
            // The starter that queued this task counted this worker as taken.
            task = std::move(state->tasks.front());
            state->tasks.pop_front();
        }
    }
};

WorkerPool::WorkerPool(std::chrono::milliseconds idle_expiry) : m_state(std::make_shared<State>()) {
    m_state->idle_expiry = idle_expiry;
}

WorkerPool::~WorkerPool() = default;

bool WorkerPool::start(std::function<void()> task) {
    {
        std::lock_guard lock(m_state->mutex);
        if (m_state->idle > 0) {
            --m_state->idle;
            m_state->tasks.push_back(std::move(task));
            m_state->woken.notify_one();
            return true;
        }
    }
    // Held here until the thread has it, so that a task that cannot be started is destroyed
    // here, with its cause.
    auto held = std::make_shared<std::function<void()>>(std::move(task));
    try {
        std::thread([state = m_state, held]() mutable {
            std::function<void()> mine = std::move(*held);
            held.reset();
            State::work(state, std::move(mine));
        }).detach();
        return true;
    } catch (const std::system_error& e) {
        end_task(*held, std::string("no thread could be started for the command: ") + e.what());
        return false;
    }
}

}  // namespace pindle
