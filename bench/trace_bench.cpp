// What the virtual phone's trace costs a call of the library: SetLedPattern
// (one write of a LED's attribute) and L2Switch_GetLinkStatus (one ioctl on
// the network driver's model), beside the bare system calls they come to.
// Run it three ways for the three figures (the label says which):
//   trace_bench                              tracing compiled in, off
//   TOVANSIM_TRACE=/tmp/t.jsonl trace_bench  tracing on, to a file
//   trace_bench_unhooked                     the sim built without the hooks
#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <string>

#include <benchmark/benchmark.h>

#include "tovan/l2switch.h"
#include "tovan/led.h"
#include "tovansim/keypad.h"
#include "tovansim/leds.h"
#include "tovansim/net_driver.h"
#include "tovansim/phone.h"

namespace {

struct Bench {
    tovansim::Phone phone;
    tovansim::NetDriver driver;
    std::unique_ptr<tovansim::Library> lib;

    Bench()
    {
        phone.stream(tovansim::kKeypadDevice);
        tovansim::give_all_leds(phone);
        phone.dt_node("ethernet");
        phone.device("/dev/tovan-net", driver.handler(), driver.record_size());
        lib = phone.boot();
    }
};

Bench &bench()
{
    static Bench b;
    return b;
}

const char *label()
{
#ifdef TOVANSIM_BENCH_UNHOOKED
    return "no hooks";
#else
    const char *to = getenv("TOVANSIM_TRACE");
    return to && *to ? "trace on" : "trace off";
#endif
}

// The phone keeps what a test observes: cleared now and then, off the clock,
// so that memory stays flat over a long run.
void keep_flat(benchmark::State &state, int64_t i)
{
    if ((i & 4095) != 4095) return;
    state.PauseTiming();
    bench().phone.clear_records();
    state.ResumeTiming();
}

void SetLedPattern(benchmark::State &state)
{
    auto set = TOVAN_FN(*bench().lib, SetLedPattern);
    int64_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(set(5, static_cast<uint32_t>(i & 1)));
        keep_flat(state, i++);
    }
    state.SetLabel(label());
}

void SwitchGetLinkStatus(benchmark::State &state)
{
    auto get = TOVAN_FN(*bench().lib, L2Switch_GetLinkStatus);
    int64_t i = 0;
    for (auto _ : state) {
        uint32_t status;
        benchmark::DoNotOptimize(get(1, &status));
        keep_flat(state, i++);
    }
    state.SetLabel(label());
}

// The write a LED's pattern comes to, straight to the kernel on a host file.
void BareWrite(benchmark::State &state)
{
    std::string path = bench().phone.host_path("/sys/class/leds/LED_LA_1/brightness");
    int fd = static_cast<int>(syscall(SYS_openat, AT_FDCWD, path.c_str(), O_WRONLY | O_CLOEXEC));
    for (auto _ : state) benchmark::DoNotOptimize(syscall(SYS_pwrite64, fd, "1", 1, 0));
    syscall(SYS_close, fd);
}

}  // namespace

BENCHMARK(SetLedPattern);
BENCHMARK(SwitchGetLinkStatus);
BENCHMARK(BareWrite);
BENCHMARK_MAIN();
