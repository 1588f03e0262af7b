#include "shell/worker_pool.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

namespace pindle {

namespace {

struct Job {
    std::function<void()> task;
    OnTaskFailure on_failure;
};

// Tells the job's failure handler; a handler that throws has nobody left to tell.
void tell(const Job& job, TaskFailure failure) {
    if (!job.on_failure) return;
    try {
        job.on_failure(failure);
    } catch (...) {
        // The failure goes unsaid.
    }
}

}  // namespace

// Shared by the pool and its workers, which may outlive it.
struct WorkerPool::State {
    std::chrono::milliseconds idle_expiry;
    std::mutex mutex;
    std::condition_variable woken;
    std::deque<Job> jobs;
    // Workers waiting for a job that no job has been handed to yet.
    size_t idle = 0;

    static void work(const std::shared_ptr<State>& state, Job job) {
        for (;;) {
            // A failed task ends alone; the worker goes on. What the job holds goes before the
            // worker waits.
            try {
                job.task();
            } catch (...) {
                tell(job, TaskFailure{true, std::current_exception()});
            }
            job = Job{};
            std::unique_lock lock(state->mutex);
            ++state->idle;
            if (!state->woken.wait_for(lock, state->idle_expiry, [&] { return !state->jobs.empty(); })) {
                --state->idle;
                return;
            }
            // The starter that queued this job counted this worker as taken.
            job = std::move(state->jobs.front());
            state->jobs.pop_front();
        }
    }
};

WorkerPool::WorkerPool(std::chrono::milliseconds idle_expiry) : m_state(std::make_shared<State>()) {
    m_state->idle_expiry = idle_expiry;
}

WorkerPool::~WorkerPool() = default;

bool WorkerPool::start(std::function<void()> task, OnTaskFailure on_failure) {
    Job job{std::move(task), std::move(on_failure)};
    {
        std::lock_guard lock(m_state->mutex);
        if (m_state->idle > 0) {
            --m_state->idle;
            m_state->jobs.push_back(std::move(job));
            m_state->woken.notify_one();
            return true;
        }
    }
    // Held here until the thread has it, so that a job that cannot be started is told and
    // destroyed here.
    auto held = std::make_shared<Job>(std::move(job));
    try {
        std::thread([state = m_state, held]() mutable {
            Job mine = std::move(*held);
            held.reset();
            State::work(state, std::move(mine));
        }).detach();
        return true;
    } catch (const std::system_error&) {
        tell(*held, TaskFailure{false, std::current_exception()});
        *held = Job{};
        return false;
    }
}

}  // namespace pindle
