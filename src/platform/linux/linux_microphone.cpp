#include "platform/linux/linux_microphone.h"

#include <chrono>
#include <mutex>

#include <pulse/context.h>
#include <pulse/introspect.h>
#include <pulse/mainloop.h>

namespace pindle {

namespace {

using Clock = std::chrono::steady_clock;

// One question to the server: its default source, then whether that source is a monitor.
struct Query {
    bool done = false;
    bool answered = false;  // false: the server could not say
    bool present = false;
};

void on_source(pa_context*, const pa_source_info* info, int eol, void* data) {
    auto& q = *static_cast<Query*>(data);
    if (info) q.present = info->monitor_of_sink == PA_INVALID_INDEX;
    if (eol) {
        // No such source (it went away between the questions) is an answer too: none.
        q.answered = true;
        q.done = true;
    }
}

void on_server(pa_context* context, const pa_server_info* info, void* data) {
    auto& q = *static_cast<Query*>(data);
    if (!info) {
        q.done = true;
        return;
    }
    if (!info->default_source_name || !*info->default_source_name) {
        q.answered = true;
        q.done = true;
        return;
    }
    pa_operation* op =
        pa_context_get_source_info_by_name(context, info->default_source_name, on_source, data);
    if (op) pa_operation_unref(op);
    else q.done = true;
}

}  // namespace

// The loop is run only by the query that holds the lock, and only until its answer is in;
// between queries nothing is read from the server, so a hang-up is noticed by the next one.
struct PulseMicrophone::Connection {
    enum class Answer { present, absent, lost };

    std::string server;
    std::chrono::milliseconds timeout;
    std::timed_mutex mutex;
    pa_mainloop* loop = pa_mainloop_new();
    pa_context* context = nullptr;

    Connection(std::string s, int timeout_ms) : server(std::move(s)), timeout(timeout_ms) {}
    ~Connection() {
        close();
        if (loop) pa_mainloop_free(loop);
    }

    // Dropping the context also cancels its pending operations, whose callbacks would
    // otherwise reach a query that has already returned.
    void close() {
        if (!context) return;
        pa_context_disconnect(context);
        pa_context_unref(context);
        context = nullptr;
    }

    bool good() const { return PA_CONTEXT_IS_GOOD(pa_context_get_state(context)); }

    // Runs the loop until `done` holds; false when the deadline came first or the loop failed.
    template <class Done>
    bool run_until(const Done& done, Clock::time_point deadline) {
        while (!done()) {
            const auto left =
                std::chrono::duration_cast<std::chrono::microseconds>(deadline - Clock::now());
            if (left.count() <= 0) return false;
            if (pa_mainloop_prepare(loop, static_cast<int>(left.count())) < 0) return false;
            if (pa_mainloop_poll(loop) < 0) return false;
            if (pa_mainloop_dispatch(loop) < 0) return false;
        }
        return true;
    }

    // A ready context: the open one while it lasts, else a new connection.
    bool connect(Clock::time_point deadline) {
        if (context) {
            // Takes in what came since the last query, such as the server hanging up.
            pa_mainloop_iterate(loop, 0, nullptr);
            if (pa_context_get_state(context) == PA_CONTEXT_READY) return true;
            close();
        }
        context = pa_context_new(pa_mainloop_get_api(loop), "Pindle Voice");
        if (!context) return false;
        if (pa_context_connect(context, server.empty() ? nullptr : server.c_str(),
                               PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
            close();
            return false;
        }
        const bool settled = run_until(
            [this] { return pa_context_get_state(context) == PA_CONTEXT_READY || !good(); },
            deadline);
        if (settled && pa_context_get_state(context) == PA_CONTEXT_READY) return true;
        close();
        return false;
    }

    Answer ask(Clock::time_point deadline) {
        Query q;
        pa_operation* op = pa_context_get_server_info(context, on_server, &q);
        if (!op) return Answer::lost;
        pa_operation_unref(op);
        const bool finished = run_until([&] { return q.done || !good(); }, deadline);
        if (q.done && q.answered) return q.present ? Answer::present : Answer::absent;
        if (finished && !good()) return Answer::lost;
        // Out of time, or the server refused: nothing of this query may stay pending.
        close();
        return Answer::absent;
    }

    bool default_input_present() {
        const auto deadline = Clock::now() + timeout;
        std::unique_lock lock(mutex, std::defer_lock);
        if (!loop || !lock.try_lock_until(deadline)) return false;
        // A connection found lost while asking is made once more: the server may have been
        // restarted since the last query.
        for (int attempt = 0; attempt < 2; ++attempt) {
            if (!connect(deadline)) return false;
            switch (ask(deadline)) {
                case Answer::present: return true;
                case Answer::absent: return false;
                case Answer::lost: close(); break;
            }
        }
        return false;
    }
};

PulseMicrophone::PulseMicrophone(std::string server, int timeout_ms)
    : m_connection(std::make_unique<Connection>(std::move(server), timeout_ms)) {}

PulseMicrophone::~PulseMicrophone() = default;

bool PulseMicrophone::default_input_present() { return m_connection->default_input_present(); }

}  // namespace pindle
