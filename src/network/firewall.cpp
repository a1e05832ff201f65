// The packet filter inside the network driver. The library only forms the
// requests: the caller's records go to the driver byte for byte, copied into
// a record of our own so that the caller may reuse its record at once.
// Each filter function is exported under its firewall_ name and, as an alias
// of the same definition, its eth_ name; messages show the firewall_ name.
#include "tovan/firewall.h"

#include <cstring>

#include "core/checks.h"
#include "core/export.h"
#include "core/log.h"
#include "network/net_ioctl.h"

using namespace tovan;
using namespace tovan::net;

namespace {

// The largest record the filter passes through.
using PassedRecord = FilterRuleV6Record;

// A caller's record of the command's size, checked and copied.
[[gnu::noinline]] int pass_record(TOVAN_SITE_PARAMS, uint32_t code, const char *command, const char *name,
                                  const void *caller, uint32_t size)
{
    if (!check::not_null(TOVAN_HERE, caller, name)) return -1;
    PassedRecord record;
    memcpy(record.bytes, caller, size);
    return issue(TOVAN_HERE, code, command, &record);
}

template <const Command &C, class Record>
int pass_record(TOVAN_SITE_PARAMS, const char *name, const void *caller)
{
    static_assert(C.record_size == sizeof(Record) && sizeof(Record) <= sizeof(PassedRecord),
                  "not the record of this command");
    return pass_record(TOVAN_HERE, C.code, C.name, name, caller, C.record_size);
}

constexpr uint32_t kMaxDosMode = 4;

}  // namespace

TOVAN_EXPORT int firewall_enablefilter(unsigned int word0, unsigned int word1)
{
    WordPairRecord record{.first = word0, .second = word1};
    return request<ETH_IOCTL_ENABLE_TOVAN_FILTER>(TOVAN_SITE, record);
}

TOVAN_EXPORT int firewall_CacheIP(uint32_t ip)
{
    WordRecord record{.value = ip};
    return request<ETH_IOCTL_CACHE_IP>(TOVAN_SITE, record);
}

TOVAN_EXPORT int firewall_RemoveRuleByname(const char *pRuleName)
{
    if (!check::not_null(TOVAN_SITE, pRuleName, "pRuleName")) return -1;
    // A longer name goes out cut, always NUL-terminated; the caller's string
    // is read no further than the part that can be sent.
    RuleNameRecord record{};
    memcpy(record.name, pRuleName, strnlen(pRuleName, sizeof record.name - 1));
    return request<ETH_IOCTL_REMOVE_RULE_BY_NAME>(TOVAN_SITE, record);
}

TOVAN_EXPORT int firewall_RemoveALLRule(void) { return request<ETH_IOCTL_REMOVE_ALL_RULE>(TOVAN_SITE); }

TOVAN_EXPORT int firewall_AddRule(const void *newRule)
{
    return pass_record<ETH_IOCTL_ADD_RULE, FilterRuleRecord>(TOVAN_SITE, "newRule", newRule);
}

TOVAN_EXPORT int firewall_AddRule_V6(const void *newRule)
{
    return pass_record<ETH_IOCTL_ADD_RULE_V6, FilterRuleV6Record>(TOVAN_SITE, "newRule", newRule);
}

TOVAN_EXPORT int firewall_SetFilterVar(const void *Cmd)
{
    return pass_record<ETH_IOCTL_SET_VAR, FilterVarRecord>(TOVAN_SITE, "Cmd", Cmd);
}

TOVAN_EXPORT int firewall_Set_IP_PortInfo(const void *Cmd)
{
    return pass_record<ETH_IOCTL_ADD_IP_PORT, FilterIpPortRecord>(TOVAN_SITE, "Cmd", Cmd);
}

TOVAN_EXPORT int firewall_PrintARPRequestTable(void)
{
    return request<ETH_IOCTL_LOG_ARPREQUEST_TABLE>(TOVAN_SITE);
}

TOVAN_EXPORT int firewall_ListAllRule(void) { return request<ETH_IOCTL_LIST_ALL_RULE>(TOVAN_SITE); }

TOVAN_EXPORT int firewall_SetDoSProtection(unsigned int dos_mode, unsigned int state)
{
    if (!check::within(TOVAN_SITE, "dos_mode", dos_mode, 0, kMaxDosMode)) return -1;
    if (!check::at_most(TOVAN_SITE, "state", state, 1)) return -1;
    WordPairRecord record{.first = dos_mode, .second = state};
    return request<ETH_IOCTL_SET_DOS_PROTECTION>(TOVAN_SITE, record);
}

TOVAN_EXPORT int firewall_GetDoSProtection(unsigned int dos_mode, unsigned int *state)
{
    if (!check::within(TOVAN_SITE, "dos_mode", dos_mode, 0, kMaxDosMode)) return -1;
    if (!check::pointer(TOVAN_SITE, "state", state)) return -1;
    WordPairRecord record{.first = dos_mode, .second = 0};
    if (request<ETH_IOCTL_GET_DOS_PROTECTION>(TOVAN_SITE, record) != 0) return -1;
    *state = record.second;
    return 0;
}

// The eth_ names of the same functions.
TOVAN_EXPORT int eth_enablefilter(unsigned int, unsigned int) __attribute__((alias("firewall_enablefilter")));
TOVAN_EXPORT int eth_CacheIP(uint32_t) __attribute__((alias("firewall_CacheIP")));
TOVAN_EXPORT int eth_RemoveRuleByname(const char *) __attribute__((alias("firewall_RemoveRuleByname")));
TOVAN_EXPORT int eth_RemoveALLRule(void) __attribute__((alias("firewall_RemoveALLRule")));
TOVAN_EXPORT int eth_AddRule(const void *) __attribute__((alias("firewall_AddRule")));
TOVAN_EXPORT int eth_AddRule_V6(const void *) __attribute__((alias("firewall_AddRule_V6")));
TOVAN_EXPORT int eth_SetFilterVar(const void *) __attribute__((alias("firewall_SetFilterVar")));
TOVAN_EXPORT int eth_Set_IP_PortInfo(const void *) __attribute__((alias("firewall_Set_IP_PortInfo")));
TOVAN_EXPORT int eth_PrintARPRequestTable(void) __attribute__((alias("firewall_PrintARPRequestTable")));
TOVAN_EXPORT int eth_ListAllRule(void) __attribute__((alias("firewall_ListAllRule")));
