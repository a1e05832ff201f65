// Cost of one read and one commit of the configuration store by its size.
#include <configdata.h>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

// A store of `entries` lines in a fresh directory, chosen by the setting.
class Store {
public:
    // The environment variable is process-wide, so two live stores would redirect each other; each
    // benchmark keeps just one.
    explicit Store(int entries)
    {
        // A writable array, because mkdtemp replaces the X's in place.
        char tmpl[] = "/tmp/configdata-bench-XXXXXX";
        if (mkdtemp(tmpl) == nullptr) std::abort();
        dir_ = tmpl;
        std::string path = dir_ + "/configdata";
        std::ofstream out(path, std::ios::binary);
        for (int i = 0; i < entries; ++i) out << i << "=value of entry " << i << '\n';
        // Flushes the buffered lines to disk before the path is published.
        out.close();
        setenv("TOVAN_CONFIGDATA", path.c_str(), 1);
    }
    // A copy's destructor would remove the directory while the other object still used it.
    Store(const Store &) = delete;
    Store &operator=(const Store &) = delete;
    ~Store()
    {
        unsetenv("TOVAN_CONFIGDATA");
        std::filesystem::remove_all(dir_);
    }

private:
    std::string dir_;
};

void BM_ReadOne(benchmark::State &state)
{
    const int entries = static_cast<int>(state.range(0));
    // Built outside the timed loop, so filling the file is not measured.
    Store store(entries);
    char value[64];
    for (auto _ : state) {
        // The middle key: 500 of 0 to 999, whose text "value of entry 500" fits the buffer.
        int rc = ConfigData_Read(entries / 2, value, sizeof value);
        if (rc < 0) state.SkipWithError("read failed");
        benchmark::DoNotOptimize(value);
    }
    // Counts stored entries, not calls, so rates at both sizes compare directly: 10 reads of 1000
    // entries give 10000 items.
    state.SetItemsProcessed(state.iterations() * entries);
}

void BM_CommitOne(benchmark::State &state)
{
    const int entries = static_cast<int>(state.range(0));
    Store store(entries);
    bool flip = false;
    for (auto _ : state) {
        // Alternates the text, so each commit differs from the one before it.
        flip = !flip;
        if (ConfigData_WriteCommit(entries / 2, flip ? "changed" : "changed again") != 0)
            state.SkipWithError("commit failed");
    }
    state.SetItemsProcessed(state.iterations() * entries);
}

BENCHMARK(BM_ReadOne)->Arg(1000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CommitOne)->Arg(1000)->Arg(100000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
