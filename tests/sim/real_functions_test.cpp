// The sim's own calls of the real libc functions never wait on the loader: a
// thread's first call of one of them goes through while another thread is
// inside dlopen, running constructors under the loader's lock.
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <chrono>
#include <future>
#include <thread>

#include <gtest/gtest.h>

namespace {

std::promise<void> g_loading;
std::promise<void> g_called;
bool g_called_during_load = false;

}  // namespace

extern "C" __attribute__((visibility("default"))) void hold_during_load()
{
    g_loading.set_value();
    g_called_during_load =
        g_called.get_future().wait_for(std::chrono::seconds(10)) == std::future_status::ready;
}

TEST(RealFunctions, AThreadsFirstCallDoesNotWaitForADlopenInProgress)
{
    std::thread caller([] {
        g_loading.get_future().wait();
        // A function nothing in this process has called before.
        int rc = mkfifoat(AT_FDCWD, "/nonexistent-directory/fifo", 0600);
        int error = errno;
        g_called.set_value();
        EXPECT_EQ(-1, rc);
        EXPECT_EQ(ENOENT, error);
    });
    void *library = dlopen(LOAD_HOLD_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(nullptr, library) << dlerror();
    caller.join();
    EXPECT_TRUE(g_called_during_load);
    dlclose(library);
}
