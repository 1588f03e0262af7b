// Cost of the keyboard hook's decision per key event: the hook sits in front of every key of
// the desktop, so any key but right Alt must pass straight through.
#include <benchmark/benchmark.h>

#include "core/voice/keyboard_hook.h"

namespace pindle {
namespace {

void BM_OtherKeyPassesThrough(benchmark::State& state) {
    const KeyboardEvent key{0x41, 0};  // 'A'
    for (auto _ : state) {
        benchmark::DoNotOptimize(right_alt_hook_proc(0, MSG_KEYDOWN, &key));
    }
}
BENCHMARK(BM_OtherKeyPassesThrough);

void BM_InjectedRightAltPassesThrough(benchmark::State& state) {
    const KeyboardEvent key{VK_RMENU_CODE, LLKHF_EXTENDED_FLAG | LLKHF_INJECTED_FLAG};
    for (auto _ : state) {
        benchmark::DoNotOptimize(right_alt_hook_proc(0, MSG_SYSKEYDOWN, &key));
    }
}
BENCHMARK(BM_InjectedRightAltPassesThrough);

void BM_RightAltAutoRepeat(benchmark::State& state) {
    const KeyboardEvent key{VK_RMENU_CODE, LLKHF_EXTENDED_FLAG};
    for (auto _ : state) {
        benchmark::DoNotOptimize(right_alt_hook_proc(0, MSG_SYSKEYDOWN, &key));
    }
}
BENCHMARK(BM_RightAltAutoRepeat);

}  // namespace
}  // namespace pindle

BENCHMARK_MAIN();
