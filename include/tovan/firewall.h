/**
 * @file firewall.h
 * @brief The packet filter inside the network driver: enabling it, IPv4 and
 * IPv6 rules, filter variables, address and port information, and the
 * driver's denial-of-service protection.
 *
 * The filter lives in the driver; the library only forms the requests, each
 * one request on Net_fd (see l2switch.h). Rule, variable and address/port
 * records are laid out by the driver and its callers: a function takes a
 * pointer to the caller's record and sends exactly the record's size (500,
 * 728, 16 or 720 bytes), copied byte for byte; nothing is copied back, and
 * the caller may reuse its record as soon as the call returns.
 *
 * Each filter function has two names for one and the same function, its
 * firewall_ name and its eth_ name; messages show the firewall_ name. The two
 * denial-of-service functions have only their firewall_ name.
 *
 * Every function returns 0 when its request succeeded and -1 otherwise,
 * after one line on standard output: a refused argument before anything is
 * sent ("NAME is NULL", or for the denial-of-service functions a switch
 * check message), or "ERROR: ioctl %s failed! errno=%d: %s" with the
 * command's name after a failed request.
 *
 * errno: after a failed request it is the request's (EBADF when Net_fd is
 * -1); a refused argument sets none.
 *
 * Threads: no lock is taken and no state is kept; each call builds its
 * record on its own stack and issues one request on the caller's thread.
 */
#ifndef TOVAN_FIREWALL_H
#define TOVAN_FIREWALL_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/** Enables the filter with two words whose meaning is the driver's.
 * @param word0 sent as the record's first word, unchecked
 * @param word1 sent as the record's second word, unchecked
 * @return 0 or -1 */
int firewall_enablefilter(unsigned int word0, unsigned int word1);
/** The same function as firewall_enablefilter(), under its eth_ name.
 * @copydetails firewall_enablefilter() */
int eth_enablefilter(unsigned int word0, unsigned int word1);

/** Hands the filter an address to cache.
 * @param ip sent unchanged
 * @return 0 or -1 */
int firewall_CacheIP(uint32_t ip);
/** The same function as firewall_CacheIP(), under its eth_ name.
 * @copydetails firewall_CacheIP() */
int eth_CacheIP(uint32_t ip);

/** Removes the rule of a name. The name goes out in a 255-byte field, cut
 * to its first 254 characters and always NUL-terminated.
 * @param pRuleName not NULL (logged "pRuleName is NULL"); a NUL-terminated
 *                  name, read no further than its NUL or its 254th character
 * @return 0 or -1 */
int firewall_RemoveRuleByname(const char *pRuleName);
/** The same function as firewall_RemoveRuleByname(), under its eth_ name.
 * @copydetails firewall_RemoveRuleByname() */
int eth_RemoveRuleByname(const char *pRuleName);

/** Removes every rule.
 * @return 0 or -1 */
int firewall_RemoveALLRule(void);
/** The same function as firewall_RemoveALLRule(), under its eth_ name.
 * @copydetails firewall_RemoveALLRule() */
int eth_RemoveALLRule(void);

/** Adds an IPv4 rule.
 * @param newRule not NULL (logged "newRule is NULL"); a 500-byte rule record
 * @return 0 or -1 */
int firewall_AddRule(const void *newRule);
/** The same function as firewall_AddRule(), under its eth_ name.
 * @copydetails firewall_AddRule() */
int eth_AddRule(const void *newRule);

/** Adds an IPv6 rule.
 * @param newRule not NULL (logged "newRule is NULL"); a 728-byte rule record
 * @return 0 or -1 */
int firewall_AddRule_V6(const void *newRule);
/** The same function as firewall_AddRule_V6(), under its eth_ name.
 * @copydetails firewall_AddRule_V6() */
int eth_AddRule_V6(const void *newRule);

/** Sets a filter variable.
 * @param Cmd not NULL (logged "Cmd is NULL"); a 16-byte variable record
 * @return 0 or -1 */
int firewall_SetFilterVar(const void *Cmd);
/** The same function as firewall_SetFilterVar(), under its eth_ name.
 * @copydetails firewall_SetFilterVar() */
int eth_SetFilterVar(const void *Cmd);

/** Sets address and port information.
 * @param Cmd not NULL (logged "Cmd is NULL"); a 720-byte address/port record
 * @return 0 or -1 */
int firewall_Set_IP_PortInfo(const void *Cmd);
/** The same function as firewall_Set_IP_PortInfo(), under its eth_ name.
 * @copydetails firewall_Set_IP_PortInfo() */
int eth_Set_IP_PortInfo(const void *Cmd);

/** Asks the driver to log its ARP request table; nothing comes back.
 * @return 0 or -1 */
int firewall_PrintARPRequestTable(void);
/** The same function as firewall_PrintARPRequestTable(), under its eth_ name.
 * @copydetails firewall_PrintARPRequestTable() */
int eth_PrintARPRequestTable(void);

/** Asks the driver to list its rules; nothing comes back.
 * @return 0 or -1 */
int firewall_ListAllRule(void);
/** The same function as firewall_ListAllRule(), under its eth_ name.
 * @copydetails firewall_ListAllRule() */
int eth_ListAllRule(void);

/** Switches the driver's protection of one denial-of-service mode.
 * @param dos_mode 0-4 (a larger value, also a negative one passed as
 *                 unsigned, logs "dos_mode (%d) out of range [0, 4]")
 * @param state 0 off or 1 on (else "state (%u) out of range [0, 1]")
 * @return 0 or -1 */
int firewall_SetDoSProtection(unsigned int dos_mode, unsigned int state);
/** Reads the driver's protection of one denial-of-service mode. `dos_mode`
 * is checked before the pointer.
 * @param dos_mode 0-4, as for firewall_SetDoSProtection()
 * @param[out] state not NULL ("state is a NULL pointer"); receives the
 *                   driver's answer, untouched when the call fails
 * @return 0 or -1 */
int firewall_GetDoSProtection(unsigned int dos_mode, unsigned int *state);

#ifdef __cplusplus
}
#endif

#endif
