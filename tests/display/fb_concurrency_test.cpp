// Several threads drawing on both screens while another closes and reopens
// them. Also run under ThreadSanitizer (the tsan preset).
#include <atomic>
#include <thread>

#include "fb_phone.h"

using namespace tovansim;
using namespace fbtest;

namespace {

// Four threads draw on two screens while a fifth closes and reopens screen 1, and each call must
// either succeed or be refused with exactly one log line. The drawing threads count their results
// in atomics, which are compared with the phone's log once every thread has been joined. A second
// round fills screen 0 from four threads and looks for a mixed picture.
constexpr uint32_t kXres = 64, kYres = 40;

class FbConcurrency : public FbPhone {};

// Whether every pixel of the screen has the same bytes.
bool uniform(const std::string &bytes)
{
    // The first pixel is the pattern, so the check starts at the second; an empty string counts as
    // uniform.
    for (size_t i = 3; i < bytes.size(); ++i)
        if (bytes[i] != bytes[i % 3]) return false;
    return true;
}

TEST_F(FbConcurrency, DrawingAndClosingFromSeveralThreadsNeverInterleaveWithinACall)
{
    give_screen(phone, 0, kXres, kYres);
    give_screen(phone, 1, kXres, kYres);
    boot();
    for (uint32_t index : {0u, 1u}) {
        ASSERT_EQ(TOVAN_FN(*lib, open_framebuffer_n)(index), 0);
        for (uint32_t c = 0; c < 4; ++c) ASSERT_EQ(TOVAN_FN(*lib, setcolor_n)(index, c, 0x010101 * (c + 1)), 0);
    }
    auto fill = TOVAN_FN(*lib, fillrect_n);
    auto text = TOVAN_FN(*lib, put_string_n);
    auto line = TOVAN_FN(*lib, line_n);
    auto open = TOVAN_FN(*lib, open_framebuffer_n);
    auto close = TOVAN_FN(*lib, close_framebuffer_n);

    std::atomic<bool> stop{false};
    std::atomic<int> drawn{0}, refused{0};
    std::vector<std::thread> threads;
    for (uint32_t t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 300; ++i) {
                uint32_t index = (t + static_cast<uint32_t>(i)) % 2;
                int rc = i % 3 == 0   ? fill(index, -5, -5, kXres + 5, kYres + 5, t)
                         : i % 3 == 1 ? text(index, -3, 10, "concurrent", t)
                                      : line(index, 0, 0, kXres - 1, kYres - 1, t);
                (rc == 0 ? drawn : refused)++;
            }
        });
    // Screen 1 is closed and reopened under the drawing threads' feet.
    std::thread closer([&] {
        while (!stop) {
            EXPECT_EQ(close(1), 0);
            std::this_thread::yield();
            EXPECT_EQ(open(1), 0);
        }
    });
    for (auto &t : threads) t.join();
    stop = true;
    closer.join();

    EXPECT_EQ(drawn + refused, 1200);
    EXPECT_GE(drawn, 600);  // screen 0 never closes; screen 1 may be closed for every draw
    std::vector<std::string> lines = phone.log();
    EXPECT_EQ(static_cast<int>(lines.size()), refused.load());
    for (const std::string &line_text : lines)
        EXPECT_EQ(line_text, line_of(line_text.find("fillrect_n") != std::string::npos ? "fillrect_n"
                                     : line_text.find("put_string_n") != std::string::npos ? "put_string_n"
                                                                                            : "line_n",
                                     "framebuffer not open\n"));

    // Whole-screen fills from all threads at once: the last one wins whole.
    std::vector<std::thread> fillers;
    for (uint32_t t = 0; t < 4; ++t)
        fillers.emplace_back([&, t] {
            for (int i = 0; i < 50; ++i) EXPECT_EQ(fill(0, 0, 0, kXres - 1, kYres - 1, t), 0);
        });
    for (auto &t : fillers) t.join();
    std::string bytes = screen(0);
    EXPECT_TRUE(uniform(bytes));
    EXPECT_NE(bytes[0], '\0');
    for (uint32_t index : {0u, 1u}) EXPECT_EQ(close(index), 0);
}

}  // namespace
