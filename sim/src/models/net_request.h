// What the switch and the Ethernet halves of the model network driver share:
// how a request is refused, how its record travels, and the checks both make.
#pragma once

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <vector>

#include "tovansim/net_driver.h"

namespace tovansim::net_model {

// Entries of each rule table the driver keeps.
inline constexpr size_t kRuleTableSize = 64;

// What a driver would refuse, with its errno; a refused request changes
// nothing.
struct Refusal {
    int error;
};

inline uint32_t bounded(uint32_t value, uint32_t max)
{
    if (value > max) throw Refusal{EINVAL};
    return value;
}

// The caller's record, copied in and, for the commands that answer, back out.
template <class Record>
struct Io {
    explicit Io(void *arg) : arg_(arg)
    {
        if (arg_ == nullptr) throw Refusal{EFAULT};
        memcpy(&r, arg_, sizeof r);
    }
    void answer() { memcpy(arg_, &r, sizeof r); }
    Record r;

private:
    void *arg_;
};

template <class T>
void append_rule(std::vector<T> &rules, const T &rule)
{
    if (rules.size() >= kRuleTableSize) throw Refusal{ENOSPC};
    rules.push_back(rule);
}

// The Ethernet interface and packet-filter commands; false for another code.
bool apply_eth(EthState &e, uint32_t code, void *arg);

}  // namespace tovansim::net_model
