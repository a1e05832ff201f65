// Cost of one read and one commit of the configuration store by its size,
// beside the limits for the same file: its raw read (open, read, close), and
// its rewrite made durable (write, fsync, rename, fsync of the directory).
#include <configdata.h>

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>

namespace {

// A store of `entries` lines in a fresh directory.
class Store {
public:
    explicit Store(int entries)
    {
        char tmpl[] = "/tmp/configdata-bench-XXXXXX";
        if (mkdtemp(tmpl) == nullptr) std::abort();
        dir_ = tmpl;
        path_ = dir_ + "/configdata";
        std::ostringstream text;
        for (int i = 0; i < entries; ++i) text << i << "=value of entry " << i << '\n';
        text_ = text.str();
        std::ofstream(path_, std::ios::binary) << text_;
    }
    Store(const Store &) = delete;
    Store &operator=(const Store &) = delete;
    ~Store() { std::filesystem::remove_all(dir_); }

    void choose() const { setenv("TOVAN_CONFIGDATA", path_.c_str(), 1); }
    const std::string &path() const { return path_; }
    const std::string &text() const { return text_; }

private:
    std::string dir_;
    std::string path_;
    std::string text_;
};

// The stores read, made once and left alone for longer than a file system's
// timestamp granule, as a phone's store is between commits.
const Store &settled(int entries)
{
    static std::map<int, std::unique_ptr<Store>> stores;
    if (stores.empty()) {
        for (int n : {1000, 100000}) stores[n] = std::make_unique<Store>(n);
        std::this_thread::sleep_for(std::chrono::milliseconds(3100));
    }
    return *stores.at(entries);
}

void ReadOne(benchmark::State &state)
{
    const int entries = static_cast<int>(state.range(0));
    settled(entries).choose();
    char value[64];
    for (auto _ : state) {
        int rc = ConfigData_Read(entries / 2, value, sizeof value);
        if (rc < 0) state.SkipWithError("read failed");
        benchmark::DoNotOptimize(value);
    }
    state.SetItemsProcessed(state.iterations() * entries);
}

// A read of a file just changed, which is checked whole: each time, the file
// gets new times first (futimens), as after a commit or an edit.
void ReadChanged(benchmark::State &state)
{
    const int entries = static_cast<int>(state.range(0));
    Store store(entries);
    store.choose();
    int fd = open(store.path().c_str(), O_RDONLY | O_CLOEXEC);
    char value[64];
    for (auto _ : state) {
        futimens(fd, nullptr);
        int rc = ConfigData_Read(entries / 2, value, sizeof value);
        if (rc < 0) state.SkipWithError("read failed");
        benchmark::DoNotOptimize(value);
    }
    close(fd);
    state.SetItemsProcessed(state.iterations() * entries);
}

// The limit of a read: the file's bytes, nothing done with them.
void RawRead(benchmark::State &state)
{
    const int entries = static_cast<int>(state.range(0));
    const Store &store = settled(entries);
    static char buf[8192];
    for (auto _ : state) {
        int fd = open(store.path().c_str(), O_RDONLY | O_CLOEXEC);
        while (read(fd, buf, sizeof buf) > 0) benchmark::DoNotOptimize(buf);
        close(fd);
    }
    state.SetItemsProcessed(state.iterations() * entries);
}

void CommitOne(benchmark::State &state)
{
    const int entries = static_cast<int>(state.range(0));
    Store store(entries);
    store.choose();
    bool flip = false;
    for (auto _ : state) {
        flip = !flip;
        if (ConfigData_WriteCommit(entries / 2, flip ? "changed" : "changed again") != 0)
            state.SkipWithError("commit failed");
    }
    state.SetItemsProcessed(state.iterations() * entries);
}

// The limit of a commit: the same bytes to a new file in one write, made
// durable and renamed over the store as durably.
void Rewrite(benchmark::State &state)
{
    const int entries = static_cast<int>(state.range(0));
    Store store(entries);
    std::string temp = store.path() + ".tmp";
    std::string dir = std::filesystem::path(store.path()).parent_path();
    for (auto _ : state) {
        int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (write(fd, store.text().data(), store.text().size()) != static_cast<ssize_t>(store.text().size()))
            state.SkipWithError("write failed");
        fsync(fd);
        close(fd);
        rename(temp.c_str(), store.path().c_str());
        int d = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        fsync(d);
        close(d);
    }
    state.SetItemsProcessed(state.iterations() * entries);
}

BENCHMARK(ReadOne)->Arg(1000)->Arg(100000)->Unit(benchmark::kMicrosecond);
BENCHMARK(ReadChanged)->Arg(1000)->Arg(100000)->Unit(benchmark::kMicrosecond);
BENCHMARK(RawRead)->Arg(1000)->Arg(100000)->Unit(benchmark::kMicrosecond);
BENCHMARK(CommitOne)->Arg(1000)->Arg(100000)->Unit(benchmark::kMicrosecond);
BENCHMARK(Rewrite)->Arg(1000)->Arg(100000)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
