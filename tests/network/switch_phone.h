// What the switch suites share: phones with Ethernet, record bytes, and the
// table of every switch function with its arguments, checks and request.
#pragma once

#include <sys/ioctl.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "phone_test.h"
#include "tovan/l2switch.h"

namespace switch_test {

using tovansim::Library;
using tovansim::Phone;

inline constexpr const char *kNet = "/dev/tovan-net";
inline constexpr const char *kFile = "drvL2Switch.cpp";

// Record bytes, little-endian, field by field.
class Bytes {
public:
    Bytes &u32(uint32_t v)
    {
        for (int i = 0; i < 4; ++i) bytes_.push_back(static_cast<uint8_t>(v >> (8 * i)));
        return *this;
    }
    Bytes &u16(uint16_t v)
    {
        bytes_.push_back(static_cast<uint8_t>(v));
        bytes_.push_back(static_cast<uint8_t>(v >> 8));
        return *this;
    }
    Bytes &raw(std::initializer_list<uint8_t> b)
    {
        bytes_.insert(bytes_.end(), b);
        return *this;
    }
    operator std::vector<uint8_t>() const { return bytes_; }

private:
    std::vector<uint8_t> bytes_;
};

// The out-values a call can write. 32-bit results go to w[], a 16-bit result
// to h[1], so that h[0] and h[2] show a write wider than 16 bits.
inline constexpr uint32_t kW = 0xA5A5A5A5;
inline constexpr uint16_t kH = 0x5A5A;
struct Outs {
    std::array<uint32_t, 3> w{kW, kW, kW};
    std::array<uint16_t, 3> h{kH, kH, kH};
    bool operator==(const Outs &) const = default;
};
void PrintTo(const Outs &o, std::ostream *os);

// Arguments in parameter order; a pointer argument is 0 for NULL.
using Args = std::vector<uint32_t>;
using Invoke = std::function<int(const Library &, const Args &, Outs &)>;

enum class Rule { OneExternalPort, OnePort, PortSet, PortSetNotCpuAlone, OptionalPortSet };

enum class Kind {
    Mask,        // a port mask under `rule`
    Packet,      // a packet mask
    Bpdu,        // a BPDU mask
    VlanOrAll,   // 0-4095 or 0xFFFF, 16-bit
    Upto,        // "(%u) out of range [0, %u]"
    UnsignedRange,  // "(%u) out of range [%u, %u]"
    SignedRange,    // "(%d) out of range [%d, %d]"
    Pointer,     // "%s is a NULL pointer"
    Unchecked,   // passed through as given
};

// One checked (or passed-through) parameter.
struct Param {
    const char *name;
    size_t pos;
    Kind kind;
    uint32_t valid;
    Rule rule = Rule::PortSet;
    uint32_t lo = 0;
    uint32_t hi = 0;
    int offset = -1;  // where the value lands in the record
    int width = 4;    // its width there
    bool narrow = false;  // a 16-bit parameter
};

struct Fn {
    const char *name;
    const char *command;
    unsigned long code;
    std::vector<Param> checks;  // in the order the function checks them
    size_t arity;
    Invoke call;
    std::vector<uint8_t> sent;    // the record of the call with valid arguments
    std::vector<uint8_t> answer;  // what the driver puts there (empty: nothing)
    Outs expect;                  // the out-values afterwards
    // Keeps cross-checked arguments apart while one argument is probed.
    std::function<void(Args &, size_t probed)> fixup = nullptr;

    Args valid_args() const;
};
void PrintTo(const Fn &fn, std::ostream *os);

// Every exported switch function.
const std::vector<Fn> &switch_functions();
const Fn &switch_function(const std::string &name);

// The record size of a request as the switch driver sees it: the code's size
// field, except for the bare number 0x30 and its 16-byte record.
inline size_t switch_record_size(unsigned long code)
{
    return code == 0x30 ? 16 : _IOC_SIZE(code);
}

// A phone with Ethernet whose driver answers each request with `answer`
// (when it is not empty) and then succeeds or fails with `fail_with`. The
// library is booted and its load forgotten, so a test sees only its own calls.
class SwitchPhone : public PhoneTest {
protected:
    SwitchPhone()
    {
        phone.dt_node("ethernet");
        quiet_load();
        phone.device(
            kNet,
            [this](unsigned long, void *arg) {
                if (arg != nullptr && !answer.empty()) memcpy(arg, answer.data(), answer.size());
                if (fail_with != 0) return tovansim::IoctlResult{-1, fail_with};
                return tovansim::IoctlResult{};
            },
            switch_record_size);
        boot();
    }

    std::vector<uint8_t> answer;
    int fail_with = 0;  // the driver fails after filling in its answer
};

// Expected switch check message and failed-ioctl line.
std::string check(const char *function, const std::string &message);
std::string ioctl_failed(const char *function, const char *command, int error);

// The failed-ioctl line of a function of the source file `file`.
inline std::string ioctl_failed_in(const char *file, const char *function, const char *command, int error)
{
    return tovansim::lib_line(function, file,
                              std::string("ERROR: ioctl ") + command + " failed! errno=" + std::to_string(error) +
                                  ": " + strerror(error));
}

// The log lines since the last look, forgotten once read.
inline std::vector<std::string> take_log(Phone &phone)
{
    auto lines = phone.log();
    phone.clear_log();
    return lines;
}

// Runs `call` once for each exit status of the netinit.sh script: 0 must
// return 0 silently; `failed_status` (above 0) -1 after the failure line of
// `function` in `file` naming `command`; a script that did not run -1
// silently. Each time `command` must be the one command run, and nothing
// may reach the network driver.
inline void expect_netinit_results(Phone &phone, const std::function<int()> &call, const char *file,
                                   const char *function, const std::string &command, int failed_status)
{
    struct {
        int status;
        int result;
        std::vector<std::string> log;
    } cases[] = {
        {0, 0, {}},
        {failed_status, -1,
         {tovansim::lib_line(function, file,
                             "'" + command + "' failed with exit status " + std::to_string(failed_status))}},
        {-1, -1, {}},
    };
    for (auto &c : cases) {
        phone.clear_records();
        phone.clear_log();  // also what a failed expectation printed
        phone.command_status("/usr/sbin/netinit.sh", c.status);
        EXPECT_EQ(call(), c.result) << command << " " << c.status;
        EXPECT_EQ(take_log(phone), c.log) << command << " " << c.status;
        EXPECT_THAT(phone.commands(), ::testing::ElementsAre(command)) << c.status;
        EXPECT_THAT(phone.ioctls(), ::testing::IsEmpty());
    }
}

}  // namespace switch_test
