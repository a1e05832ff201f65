/**
 * @file networking.h
 * @brief Network bring-up: IPv4 and IPv6 networking started by the
 * platform's script "/usr/sbin/netinit.sh".
 *
 * Each function runs the script once with the command words of its request
 * and relies only on its exit status:
 *
 * | Request                          | Command line                         |
 * |----------------------------------|--------------------------------------|
 * | IPv4 only                        | /usr/sbin/netinit.sh ipv4            |
 * | IPv4 and IPv6                    | /usr/sbin/netinit.sh ipv4 ipv6       |
 * | IPv6 only                        | /usr/sbin/netinit.sh  ipv6           |
 * | IPv6 only, initialisation flag   | /usr/sbin/netinit.sh  ipv6-init      |
 * | IPv6 only, suffix flag           | /usr/sbin/netinit.sh  ipv6-ac        |
 * | IPv6 only, both flags            | /usr/sbin/netinit.sh  ipv6-init-ac   |
 *
 * (the IPv6-only forms carry a second blank, which the shell drops).
 *
 * Every function returns 0 when the script exits with 0, and -1 otherwise:
 * after "'/usr/sbin/netinit.sh %s' failed with exit status %d" with the
 * command words when it exited with a status above 0, without a message
 * when it could not be run at all. Nothing is retried, no lock is taken and
 * no state is kept: calling twice runs the script twice. errno is not set
 * by the library.
 */
#ifndef TOVAN_NETWORKING_H
#define TOVAN_NETWORKING_H

#ifdef __cplusplus
extern "C" {
#endif

/** Brings up IPv4, IPv6 or both; neither runs nothing.
 * @param ipv4 0 no, any other value yes
 * @param ipv6 0 no, any other value yes
 * @return 0 (also when both are 0) or -1 */
int net_init(unsigned int ipv4, unsigned int ipv6);
/** Brings up IPv4 alone: the command words "ipv4".
 * @return 0 or -1 */
int net_init_IPv4(void);
/** Brings up IPv6 alone.
 * @param init 0 the word "ipv6", otherwise "ipv6-init"
 * @param suffix 0 nothing more, otherwise "-ac" appended to that word
 * @return 0 or -1 */
int net_init_IPv6(int init, unsigned int suffix);

#ifdef __cplusplus
}
#endif

#endif
