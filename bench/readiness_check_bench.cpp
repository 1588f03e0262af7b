// The readiness check of a trigger alone, against the session's Secret Service and the pulse
// server that PULSE_SERVER names: the key's status, then the default source. One check per
// repetition, so the aggregates describe single checks. Needs an "asr_api_key" entry and a
// microphone, as a start does; run inside a D-Bus session with an unlocked keyring.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include "core/app/secrets.h"
#include "platform/linux/linux_microphone.h"
#include "platform/linux/linux_secret_store.h"

namespace pindle {
namespace {

// The services live as long as the program's do, so the first check pays for connecting.
SecretStore& store() {
    static const auto s = make_linux_secret_store();
    return *s;
}
PulseMicrophone& microphone() {
    static PulseMicrophone m;
    return m;
}

bool ready() {
    auto status = get_secret_status(store(), "asr_api_key");
    return status && status.value().exists && microphone().default_input_present();
}

void BM_ReadinessCheck(benchmark::State& state) {
    for (auto _ : state) {
        if (!ready()) {
            state.SkipWithError("not ready: store an asr_api_key and provide a microphone");
            return;
        }
    }
}

double percentile_95(const std::vector<double>& v) {
    std::vector<double> s(v);
    std::sort(s.begin(), s.end());
    const auto rank = static_cast<std::size_t>(static_cast<double>(s.size()) * 0.95 + 0.999);
    return s[std::min(s.size(), std::max<std::size_t>(rank, 1)) - 1];
}

// Its two halves, to see where the time goes.
void BM_KeyStatus(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(get_secret_status(store(), "asr_api_key"));
}
void BM_DefaultSource(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(microphone().default_input_present());
}

#define PINDLE_SINGLE_CHECKS(name)                      \
    BENCHMARK(name)                                     \
        ->Iterations(1)                                 \
        ->Repetitions(50)                               \
        ->ComputeStatistics("p95", percentile_95)       \
        ->ReportAggregatesOnly(true)                    \
        ->Unit(benchmark::kMillisecond)                 \
        ->UseRealTime()

PINDLE_SINGLE_CHECKS(BM_ReadinessCheck);
PINDLE_SINGLE_CHECKS(BM_KeyStatus);
PINDLE_SINGLE_CHECKS(BM_DefaultSource);

}  // namespace
}  // namespace pindle

int main(int argc, char** argv) {
    // The first check, connections included, reported on its own.
    const auto start = std::chrono::steady_clock::now();
    const bool first = pindle::ready();
    const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - start;
    std::printf("first readiness check: %.3f ms (%s)\n", took.count(), first ? "ready" : "not ready");
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
