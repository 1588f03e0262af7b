#include "platform/linux/linux_microphone.h"

#include <chrono>

#include <pulse/context.h>
#include <pulse/introspect.h>
#include <pulse/mainloop.h>

namespace pindle {

namespace {

struct Query {
    enum class Step { connecting, asking_server, asking_source, done } step = Step::connecting;
    bool present = false;
};

// Runs the loop until the query is done or the time is up.
void run(pa_mainloop* loop, Query& q, std::chrono::steady_clock::time_point deadline) {
    while (q.step != Query::Step::done) {
        const auto left = std::chrono::duration_cast<std::chrono::microseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return;
        if (pa_mainloop_prepare(loop, static_cast<int>(left.count())) < 0) return;
        if (pa_mainloop_poll(loop) < 0) return;
        if (pa_mainloop_dispatch(loop) < 0) return;
    }
}

void on_source(pa_context*, const pa_source_info* info, int eol, void* data) {
    auto& q = *static_cast<Query*>(data);
    if (info) q.present = info->monitor_of_sink == PA_INVALID_INDEX;
    if (eol) q.step = Query::Step::done;
}

void on_server(pa_context* context, const pa_server_info* info, void* data) {
    auto& q = *static_cast<Query*>(data);
    if (!info || !info->default_source_name || !*info->default_source_name) {
        q.step = Query::Step::done;
        return;
    }
    q.step = Query::Step::asking_source;
    pa_operation* op =
        pa_context_get_source_info_by_name(context, info->default_source_name, on_source, data);
    if (op) pa_operation_unref(op);
    else q.step = Query::Step::done;
}

void on_state(pa_context* context, void* data) {
    auto& q = *static_cast<Query*>(data);
    switch (pa_context_get_state(context)) {
        case PA_CONTEXT_READY: {
            q.step = Query::Step::asking_server;
            pa_operation* op = pa_context_get_server_info(context, on_server, data);
            if (op) pa_operation_unref(op);
            else q.step = Query::Step::done;
            break;
        }
        case PA_CONTEXT_FAILED:
        case PA_CONTEXT_TERMINATED: q.step = Query::Step::done; break;
        default: break;
    }
}

}  // namespace

PulseMicrophone::PulseMicrophone(std::string server, int timeout_ms)
    : m_server(std::move(server)), m_timeout_ms(timeout_ms) {}

bool PulseMicrophone::default_input_present() {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(m_timeout_ms);
    pa_mainloop* loop = pa_mainloop_new();
    if (!loop) return false;
    pa_context* context = pa_context_new(pa_mainloop_get_api(loop), "Pindle Voice");
    Query q;
    if (context) {
        pa_context_set_state_callback(context, on_state, &q);
        if (pa_context_connect(context, m_server.empty() ? nullptr : m_server.c_str(),
                               PA_CONTEXT_NOAUTOSPAWN, nullptr) >= 0)
            run(loop, q, deadline);
        pa_context_set_state_callback(context, nullptr, nullptr);
        pa_context_disconnect(context);
        pa_context_unref(context);
    }
    pa_mainloop_free(loop);
    return q.step == Query::Step::done && q.present;
}

}  // namespace pindle
