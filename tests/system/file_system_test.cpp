// Clearing the diagnostic data: each mask runs its groups' commands in the
// fixed order, ignores their results, and concurrent clears never interleave.
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "phone_test.h"
#include "tovan/file_system.h"

using namespace tovansim;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;
using ::testing::Matcher;
using ::testing::StartsWith;

namespace {

using Commands = std::vector<std::string>;

const Commands kRamLog = {"echo 1 > /sys/class/ramlog/ramlog/clear"};
// The order is part of what is tested: the stop script comes first, the start script runs after
// the volatile logs are removed, and the files in /TovanDir/var/log go last, after the restart.
const Commands kLogs = {
    "/css/css_logs_stop.sh",
    "rm /var/volatile/tmp/logs/*.log",
    "rm /var/volatile/tmp/logs/tovan_phone_log_staging/*",
    "rm /var/volatile/tmp/logs/css_log_staging/*",
    "rm /var/volatile/tmp/logs/x4k2_dump_staging/*",
    "rm /var/volatile/tmp/logs/bluetoothd_staging/*",
    "rm /var/volatile/tmp/logs/dbusmon_staging/*",
    "rm /var/volatile/tmp/logs/hcidump_staging/*",
    "rm /var/volatile/tmp/logs/hfpag_staging/*",
    "rm /var/volatile/tmp/logs/cgi_log_staging/*",
    "/usr/bin/css_log_start.sh",
    "rm /TovanDir/var/log/*",
};
const Commands kCrash = {"rm /TovanDir/var/crash/*"};
const Commands kBeforeReboot = {
    "rm /TovanDir/var/log/tovan_phone.log.before_reboot",
    "rm /TovanDir/var/log/phone_report.tar.*",
    "rm /TovanDir/var/log/wd_crash.*",
};

// Takes pointers because an initializer_list of vectors would copy each one. The groups are
// appended in the order given, which is the order the commands must run in.
Commands join(std::initializer_list<const Commands *> groups)
{
    Commands all;
    for (auto *group : groups) all.insert(all.end(), group->begin(), group->end());
    return all;
}

struct MaskCase {
    int mask;
    Commands commands;
};
void PrintTo(const MaskCase &c, std::ostream *os) { *os << "mask " << c.mask; }

// Bit 8 brings the crash group with it, so 8 and 12 expect the same list and the crash command
// runs once. Bits from 16 up select nothing: 0x7FFFFFF0 has its low four bits clear and runs no
// command, while -1 has them all set and equals 15. The concurrent test picks rows 8 and 11 by
// index (masks 9 and 15), so a row inserted before them shifts its expectations.
const MaskCase kMasks[] = {
    {0, {}},
    {1, kRamLog},
    {2, kLogs},
    {3, join({&kRamLog, &kLogs})},
    {4, kCrash},
    {5, join({&kRamLog, &kCrash})},
    {6, join({&kLogs, &kCrash})},
    {8, join({&kCrash, &kBeforeReboot})},
    {9, join({&kRamLog, &kCrash, &kBeforeReboot})},
    {10, join({&kLogs, &kCrash, &kBeforeReboot})},
    {12, join({&kCrash, &kBeforeReboot})},
    {15, join({&kRamLog, &kLogs, &kCrash, &kBeforeReboot})},
    {16, {}},
    {0x7FFFFFF0, {}},
    {-1, join({&kRamLog, &kLogs, &kCrash, &kBeforeReboot})},
    {0x10 | 4, kCrash},
};

class MaskTest : public PhoneTest, public ::testing::WithParamInterface<MaskCase> {};

TEST_P(MaskTest, RunsTheSelectedGroupsInOrder)
{
    boot();
    EXPECT_EQ(TOVAN_FN(*lib, remove_selected_files)(GetParam().mask), 0);
    EXPECT_THAT(phone.commands(), ElementsAreArray(GetParam().commands));
    EXPECT_THAT(phone.log(), IsEmpty());
}

TEST_P(MaskTest, FailingCommandsStopNothing)
{
    boot();
    phone.command_status("rm ", 1);
    phone.command_status("/css/", 127);
    phone.command_status("echo", -1);
    phone.trace_start();
    EXPECT_EQ(TOVAN_FN(*lib, remove_selected_files)(GetParam().mask), 0);
    EXPECT_THAT(phone.commands(), ElementsAreArray(GetParam().commands));
    EXPECT_THAT(phone.log(), IsEmpty());
    // The trace: each command with the status it gave, then the next, and nothing else.
    std::vector<Matcher<std::string>> trace;
    for (const std::string &c : GetParam().commands) {
        std::string ran = "exec_command(\"" + c + "\") = ";
        if (c.starts_with("echo")) trace.push_back(StartsWith(ran + "-1"));  // and whatever errno was
        else trace.push_back(ran + (c.starts_with("rm ") ? "1" : c.starts_with("/css/") ? "127" : "0"));
    }
    EXPECT_THAT(phone.accesses(), ElementsAreArray(trace));
}

INSTANTIATE_TEST_SUITE_P(Logs, MaskTest, ::testing::ValuesIn(kMasks));

using LogsTest = PhoneTest;

TEST_F(LogsTest, ConcurrentClearsNeverInterleave)
{
    boot();
    // Each command is held, so that two sequences not kept apart mix.
    phone.delay_call("exec_command", 2000);
    auto clear = TOVAN_FN(*lib, remove_selected_files);
    std::vector<std::thread> threads;
    const int masks[] = {15, 2, 9, 15};
    for (int mask : masks) threads.emplace_back([clear, mask] { EXPECT_EQ(clear(mask), 0); });
    for (auto &thread : threads) thread.join();
    // The record is whole sequences, one after another, in some order.
    Commands seen = phone.commands();
    // One expected sequence for each thread, with mask 15 listed twice. None is the beginning of
    // another: those of 15 and 9 share the first command and differ at the second, so the first
    // match found is the right one.
    std::vector<Commands> sequences = {kMasks[11].commands, kLogs, kMasks[8].commands, kMasks[11].commands};
    size_t at = 0;
    while (at < seen.size()) {
        bool matched = false;
        for (auto it = sequences.begin(); it != sequences.end(); ++it) {
            // The length is checked first, so the comparison cannot run past the end of the
            // record.
            if (at + it->size() > seen.size() || !std::equal(it->begin(), it->end(), seen.begin() + at)) continue;
            at += it->size();
            // Erasing makes the iterator invalid, so the size is added before it and the loop is
            // left right after it.
            sequences.erase(it);
            matched = true;
            break;
        }
        ASSERT_TRUE(matched) << "commands mixed at " << at;
    }
    // A sequence left over would mean that a clear returned 0 without its commands being recorded.
    EXPECT_THAT(sequences, IsEmpty());
}

// Clearing runs under the module guard.
const GuardedCall kGuarded[] = {
    {"remove_selected_files", [](Library &l) { return TOVAN_FN(l, remove_selected_files)(1); }, 0},
    {"remove_selected_files_Mask4", [](Library &l) { return TOVAN_FN(l, remove_selected_files)(4); }, 0,
     "remove_selected_files"},
};

class LogsGuard : public GuardFaultTest<PhoneTest> {};

INSTANTIATE_TEST_SUITE_P(Logs, LogsGuard, guard_cases(kGuarded, kGuardFaults), guard_case_name);

TEST_P(LogsGuard, FailuresAreLoggedUnderTheCallsNameAndPassedOver) { expect_fault_passed_over("file_system.cpp"); }

}  // namespace
