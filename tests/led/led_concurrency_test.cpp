// Several threads at once on the LED manager, the test mode and the direct
// reads. Also run under ThreadSanitizer (the tsan preset).
#include <algorithm>
#include <atomic>
#include <random>
#include <set>
#include <thread>
#include <unordered_set>

#include "led_phone.h"

using namespace tovansim;
using namespace ledtest;

namespace {

enum class Kind { Pattern, Control, Release, ControlLa, ReleaseLa, ControlPn, ReleasePn, ReleaseAll,
                  Enter, Group, Exit };

struct Step {
    Kind kind;
    uint32_t y = 0;
    uint32_t z = 0;
};

// One slot of all 70 LEDs.
using SlotColumn = std::array<LedMgrSlot, kLedCount>;

// What one step does to its thread's own slot: the oracle of the serial order.
void apply(const Step &s, SlotColumn &slot)
{
    auto set_control = [&](const LedSet &leds, uint32_t control) {
        for (unsigned led : leds) slot[led].control = control;
    };
    auto set_pattern = [&](const LedSet &leds, uint32_t pattern) {
        for (unsigned led : leds) slot[led].pattern = pattern;
    };
    switch (s.kind) {
    case Kind::Pattern: slot[s.y].pattern = s.z; break;
    case Kind::Control: slot[s.y].control = 1; break;
    case Kind::Release: slot[s.y].control = 0; break;
    case Kind::ControlLa: set_control(kLaGroup, 1); break;
    case Kind::ReleaseLa: set_control(kLaGroup, 0); break;
    case Kind::ControlPn: set_control(kPartnerGroup, 1); break;
    case Kind::ReleasePn: set_control(kPartnerGroup, 0); break;
    case Kind::ReleaseAll: set_control(all_leds_but({}), 0); break;
    case Kind::Enter:
        set_pattern(kFirstTestGroup, 0);
        set_pattern(kSecondTestGroup, 0);
        set_control(kFirstTestGroup, 1);
        set_control(kSecondTestGroup, 1);
        break;
    case Kind::Group:
        set_pattern(kFirstTestGroup, s.y == 0 ? s.z : 0);
        set_pattern(kSecondTestGroup, s.y == 0 ? 0 : s.z);
        break;
    case Kind::Exit:
        set_control(kFirstTestGroup, 0);
        set_control(kSecondTestGroup, 0);
        break;
    }
}

int call(const Library &lib, uint32_t x, const Step &s)
{
    switch (s.kind) {
    case Kind::Pattern: return TOVAN_FN(lib, LedMgrPattern)(x, s.y, s.z);
    case Kind::Control: return TOVAN_FN(lib, LedMgrControl)(x, s.y);
    case Kind::Release: return TOVAN_FN(lib, LedMgrRelease)(x, s.y);
    case Kind::ControlLa: return TOVAN_FN(lib, LedMgrControlLa)(x);
    case Kind::ReleaseLa: return TOVAN_FN(lib, LedMgrReleaseLa)(x);
    case Kind::ControlPn: return TOVAN_FN(lib, LedMgrControlPn)(x);
    case Kind::ReleasePn: return TOVAN_FN(lib, LedMgrReleasePn)(x);
    case Kind::ReleaseAll: return TOVAN_FN(lib, LedMgrReleaseAll)(x);
    case Kind::Enter: return TOVAN_FN(lib, LedTestModeEnter)();
    case Kind::Group: return TOVAN_FN(lib, LedTestModeGroup)(s.y, s.z);
    case Kind::Exit: return TOVAN_FN(lib, LedTestModeExit)();
    }
    return -2;
}

// A driver of the manager: the slot it works in and its calls, in order.
struct Driver {
    uint32_t slot;
    std::vector<Step> steps;
    std::vector<SlotColumn> after;  // its slot after each prefix of its steps
};

std::vector<Step> manager_steps(std::mt19937 &rng, int count)
{
    std::vector<Step> steps;
    std::uniform_int_distribution<uint32_t> led(0, kLedCount - 1), pattern(0, 7), kind(0, 9);
    for (int i = 0; i < count; ++i) {
        uint32_t k = kind(rng);
        // Mostly single LEDs, so that calls show and frames tell them apart.
        Kind kinds[] = {Kind::Pattern, Kind::Pattern, Kind::Control, Kind::Control, Kind::Release,
                        Kind::ControlLa, Kind::ReleaseLa, Kind::ControlPn, Kind::ReleasePn, Kind::ReleaseAll};
        steps.push_back({kinds[k], led(rng), pattern(rng)});
    }
    return steps;
}

std::vector<Step> test_mode_steps(std::mt19937 &rng, int count)
{
    std::vector<Step> steps;
    std::uniform_int_distribution<uint32_t> kind(0, 3), selector(0, 1), pattern(1, 7);
    for (int i = 0; i < count; ++i) {
        uint32_t k = kind(rng);
        if (k == 0) steps.push_back({Kind::Enter});
        else if (k == 1) steps.push_back({Kind::Exit});
        else steps.push_back({Kind::Group, selector(rng), pattern(rng)});
    }
    return steps;
}

class LedConcurrency : public LedPhone {};

// Finds an order of all drivers' calls, each driver's in its own order, whose
// successive states are exactly the frames (frame k: the k-th value written
// to every writable LED). Drivers work in distinct slots, so the table is a
// function of how far each driver has got.
class SerialOrder {
public:
    SerialOrder(const std::vector<Driver> &drivers, const std::vector<std::vector<uint8_t>> &frames,
                const std::vector<unsigned> &writable)
        : frames_(frames)
    {
        // By slot, each driver's view after each prefix: per writable LED the
        // pattern of its slot while it holds control, else kFree.
        std::vector<const Driver *> by_slot;
        for (const Driver &d : drivers) by_slot.push_back(&d);
        std::sort(by_slot.begin(), by_slot.end(), [](auto *a, auto *b) { return a->slot < b->slot; });
        for (const Driver *d : by_slot) {
            std::vector<std::vector<uint8_t>> views;
            for (const SlotColumn &column : d->after) {
                std::vector<uint8_t> view;
                for (unsigned led : writable)
                    view.push_back(column[led].control ? static_cast<uint8_t>(column[led].pattern) : kFree);
                views.push_back(std::move(view));
            }
            views_.push_back(std::move(views));
        }
    }
    bool exists()
    {
        std::vector<size_t> at(views_.size(), 0);
        return search(at, 0);
    }

private:
    static constexpr uint8_t kFree = 0xFF;

    bool shows(const std::vector<size_t> &at, const std::vector<uint8_t> &frame) const
    {
        for (size_t i = 0; i < frame.size(); ++i) {
            uint8_t pattern = 0;
            for (size_t d = 0; d < views_.size(); ++d) {
                uint8_t v = views_[d][at[d]][i];
                if (v != kFree) {
                    pattern = v;
                    break;
                }
            }
            if (pattern != frame[i]) return false;
        }
        return true;
    }
    uint64_t key(const std::vector<size_t> &at) const
    {
        uint64_t k = 0;
        for (size_t p : at) k = k << 16 | p;
        return k;
    }
    bool search(std::vector<size_t> &at, size_t k)
    {
        if (k == frames_.size()) return true;
        if (dead_.count(key(at))) return false;
        for (size_t d = 0; d < views_.size(); ++d) {
            if (at[d] + 1 == views_[d].size()) continue;
            ++at[d];
            if (shows(at, frames_[k]) && search(at, k + 1)) return true;
            --at[d];
        }
        dead_.insert(key(at));
        return false;
    }

    const std::vector<std::vector<uint8_t>> &frames_;
    std::vector<std::vector<std::vector<uint8_t>>> views_;  // by slot order, prefix, LED
    std::unordered_set<uint64_t> dead_;
};

TEST_F(LedConcurrency, ManagerAndTestModeCallsAtOnceShowOneSerialOrder)
{
    const LedSet missing = {44, 60};
    for (unsigned led : all_leds_but(missing)) give_led(phone, led);
    const LedSet writable = all_leds_but(missing);
    boot();
    // Hold the first and the last LED's writes, so that a rewrite of all
    // LEDs takes long enough for the other threads to cut in if they could.
    phone.delay_writes(led_path(0), 200);
    phone.delay_writes(led_path(69), 200);

    constexpr int kSteps = 30;
    std::mt19937 rng(20261222);
    std::vector<Driver> drivers;
    for (uint32_t x : {1u, 2u, 3u}) drivers.push_back({x, manager_steps(rng, kSteps), {}});
    drivers.push_back({0, test_mode_steps(rng, kSteps), {}});
    for (Driver &d : drivers) {
        d.after.push_back({});
        for (const Step &s : d.steps) {
            d.after.push_back(d.after.back());
            apply(s, d.after.back());
        }
    }

    std::atomic<int> ready{0};
    std::vector<std::vector<int>> results(drivers.size());
    std::vector<std::thread> threads;
    for (size_t i = 0; i < drivers.size(); ++i)
        threads.emplace_back([&, i] {
            ++ready;
            while (ready.load() < static_cast<int>(drivers.size())) std::this_thread::yield();
            for (const Step &s : drivers[i].steps) results[i].push_back(call(*lib, drivers[i].slot, s));
        });
    for (auto &t : threads) t.join();

    for (auto &r : results) EXPECT_EQ(r, std::vector<int>(kSteps, 0));
    EXPECT_TRUE(phone.log().empty());

    // Every call wrote every writable LED once.
    auto writes = led_writes();
    const size_t calls = drivers.size() * kSteps;
    for (unsigned led = 0; led < kLedCount; ++led)
        ASSERT_EQ(writes[led].size(), missing.count(led) ? 0u : calls) << "LED " << led;
    const std::vector<unsigned> leds(writable.begin(), writable.end());
    std::vector<std::vector<uint8_t>> frames(calls);
    for (size_t k = 0; k < calls; ++k)
        for (unsigned led : leds) {
            ASSERT_EQ(writes[led][k].size(), 1u);
            frames[k].push_back(static_cast<uint8_t>(writes[led][k][0] - '0'));
        }
    EXPECT_TRUE(SerialOrder(drivers, frames, leds).exists());

    // The table ends as every driver's calls left its slot.
    Table &t = table();
    for (unsigned led = 0; led < kLedCount; ++led)
        for (uint32_t x = 0; x < TOVAN_LED_SLOTS; ++x) {
            LedMgrSlot expected{0, 0};
            for (const Driver &d : drivers)
                if (d.slot == x) expected = d.after.back()[led];
            EXPECT_EQ(t[led].slot[x].control, expected.control) << led << "/" << x;
            EXPECT_EQ(t[led].slot[x].pattern, expected.pattern) << led << "/" << x;
        }
    // And the LEDs show the last frame.
    auto now = led_patterns(phone);
    size_t i = 0;
    for (unsigned led : leds) EXPECT_EQ(now[led], frames.back()[i++]) << led;
}

// All readers of a LED share one handle and its position; each still reads
// the whole value.
TEST_F(LedConcurrency, ReadersSharingOneHandleEachReadTheWholeValue)
{
    give_all_leds(phone);
    phone.file(led_path(18), "253\n");
    boot();
    auto get = TOVAN_FN(*lib, GetLedPattern);
    constexpr int kThreads = 4, kReads = 500;
    std::atomic<int> ready{0}, wrong{0}, failed{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&] {
            ++ready;
            while (ready.load() < kThreads) std::this_thread::yield();
            for (int i = 0; i < kReads; ++i) {
                uint32_t value = 0;
                if (get(18, &value) != 0) ++failed;
                else if (value != 253) ++wrong;
            }
        });
    for (auto &t : threads) t.join();
    EXPECT_EQ(failed.load(), 0);
    EXPECT_EQ(wrong.load(), 0);
}

}  // namespace
