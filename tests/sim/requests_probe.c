/* The generic requests of the files a program opens on the phone, asked as
 * libraries and toolkits ask them, one line per request and file:
 * "FILE REQUEST -> ANSWER", the answer a value or an errno name. FILE is
 * the uevent netlink socket, the keypad (an event device), the charger's
 * fault device (a byte stream), an attribute, or the first screen (whose
 * driver knows no other request than its class's).
 *
 * The charger's device first gives the byte an earlier program sent, kept
 * for the next open (the only time its count cannot change under it: a
 * sender that ends takes what is unread out of the pipe for a moment). Then
 * it answers what it can with nothing queued, prints "ready", and (unless
 * its argument is "idle") waits, by poll and by epoll (at most 20 s each),
 * for a uevent, a key and a charger byte sent from other processes, in that
 * order.
 */
#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <linux/input.h>
#include <linux/netlink.h>
#include <poll.h>
#include <stdio.h>
#include <string.h>
#include <sys/epoll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

static const char *error_name(int error)
{
    switch (error) {
    case EAGAIN: return "EAGAIN";
    case EINVAL: return "EINVAL";
    case ENOTTY: return "ENOTTY";
    case ENOPROTOOPT: return "ENOPROTOOPT";
    case EPERM: return "EPERM";
    case ENOTSOCK: return "ENOTSOCK";
    case EEXIST: return "EEXIST";
    case ENOENT: return "ENOENT";
    default: return strerror(error);
    }
}

/* One line: the value, or the errno name when the call failed. */
static void answer(const char *file, const char *request, long result, long value)
{
    if (result < 0)
        printf("%s %s -> %s\n", file, request, error_name(errno));
    else
        printf("%s %s -> %ld\n", file, request, value);
    fflush(stdout);
}

static void nonblocking(const char *file, int fd, int on)
{
    answer(file, on ? "FIONBIO 1" : "FIONBIO 0", ioctl(fd, FIONBIO, &on), 0);
}

static void readable(const char *file, int fd)
{
    int queued = -1;
    int result = ioctl(fd, FIONREAD, &queued);
    answer(file, "FIONREAD", result, queued);
}

static void descriptor_flags(const char *file, int fd)
{
    int flags = fcntl(fd, F_GETFD);
    answer(file, "F_GETFD", flags, flags);
}

static void status_flags(const char *file, int fd)
{
    int flags = fcntl(fd, F_GETFL);
    if (flags < 0)
        answer(file, "F_GETFL", flags, 0);
    else
        printf("%s F_GETFL -> %s%s\n", file, (flags & O_ACCMODE) == O_RDWR ? "O_RDWR" : "O_RDONLY",
               (flags & O_NONBLOCK) ? "|O_NONBLOCK" : "");
}

/* The generic answers of a file with nothing queued: non-blocking by each
 * of the two ways, its descriptor flags, and with `unknown` a request no
 * driver of its class knows. */
static void idle_file(const char *file, int fd, void *buf, size_t size, int unknown)
{
    status_flags(file, fd);
    nonblocking(file, fd, 1);
    status_flags(file, fd);
    ssize_t n = read(fd, buf, size);
    answer(file, "read", n, n);
    nonblocking(file, fd, 0);
    status_flags(file, fd);
    int flags = fcntl(fd, F_GETFL);
    answer(file, "F_SETFL O_NONBLOCK", fcntl(fd, F_SETFL, flags | O_NONBLOCK), 0);
    status_flags(file, fd);
    n = read(fd, buf, size);
    answer(file, "read", n, n);
    descriptor_flags(file, fd);
    answer(file, "F_SETFD 0", fcntl(fd, F_SETFD, 0), 0);
    descriptor_flags(file, fd);
    answer(file, "FIOCLEX", ioctl(fd, FIOCLEX), 0);
    int on = 1, off = 0;
    answer(file, "FIOASYNC 1", ioctl(fd, FIOASYNC, &on), 0);
    answer(file, "FIOASYNC 0", ioctl(fd, FIOASYNC, &off), 0);
    descriptor_flags(file, fd);
    struct pollfd p = {fd, POLLIN, 0};
    int ready = poll(&p, 1, 0);
    answer(file, "poll", ready, p.revents);
    int ep = epoll_create1(EPOLL_CLOEXEC);
    struct epoll_event ev = {.events = EPOLLIN, .data.u32 = 3};
    answer(file, "epoll_ctl ADD", epoll_ctl(ep, EPOLL_CTL_ADD, fd, &ev), 0);
    answer(file, "epoll_ctl ADD again", epoll_ctl(ep, EPOLL_CTL_ADD, fd, &ev), 0);
    struct epoll_event got = {0, {0}};
    ready = epoll_wait(ep, &got, 1, 0);
    if (ready < 0)
        answer(file, "epoll_wait", ready, 0);
    else
        printf("%s epoll_wait -> %d events 0x%x data %u\n", file, ready, got.events, ready ? got.data.u32 : 0);
    ev.events = EPOLLOUT;
    answer(file, "epoll_ctl MOD EPOLLOUT", epoll_ctl(ep, EPOLL_CTL_MOD, fd, &ev), 0);
    ready = epoll_wait(ep, &got, 1, 0);
    answer(file, "epoll_wait", ready, ready ? (long)got.events : 0);
    answer(file, "epoll_ctl DEL", epoll_ctl(ep, EPOLL_CTL_DEL, fd, NULL), 0);
    answer(file, "epoll_ctl DEL again", epoll_ctl(ep, EPOLL_CTL_DEL, fd, NULL), 0);
    close(ep);
    if (unknown) answer(file, "_IO('Z', 0x7e)", ioctl(fd, _IO('Z', 0x7e)), 0);
}

/* Sets `option` and reads back `read_option`, whose value it changes. */
static void socket_option(int fd, const char *name, int option, int value, const char *read_name, int read_option)
{
    char request[64];
    snprintf(request, sizeof request, "setsockopt %s %d", name, value);
    answer("netlink", request, setsockopt(fd, SOL_SOCKET, option, &value, sizeof value), 0);
    int read_back = -1;
    socklen_t length = sizeof read_back;
    snprintf(request, sizeof request, "getsockopt %s", read_name);
    int result = getsockopt(fd, SOL_SOCKET, read_option, &read_back, &length);
    answer("netlink", request, result, read_back);
}

static void name_of(const char *request, int fd)
{
    struct sockaddr_nl nl;
    memset(&nl, 0xff, sizeof nl);
    socklen_t length = sizeof nl;
    if (getsockname(fd, (struct sockaddr *)&nl, &length) < 0) {
        answer("netlink", request, -1, 0);
        return;
    }
    const char *pid = nl.nl_pid == 0 ? "0" : nl.nl_pid == (unsigned)getpid() ? "self" : "other";
    printf("netlink %s -> length %u family %u pid %s groups %u\n", request, (unsigned)length, nl.nl_family, pid,
           nl.nl_groups);
}

/* Waits for `fd` to become readable by poll, then by epoll. */
static void wait_for(const char *file, int fd)
{
    struct pollfd p = {fd, POLLIN, 0};
    int ready = poll(&p, 1, 20000);
    answer(file, "poll 20 s", ready, p.revents);
    int ep = epoll_create1(EPOLL_CLOEXEC);
    struct epoll_event ev = {.events = EPOLLIN, .data.u32 = 7};
    answer(file, "epoll_ctl ADD", epoll_ctl(ep, EPOLL_CTL_ADD, fd, &ev), 0);
    struct epoll_event got = {0, {0}};
    int n = epoll_wait(ep, &got, 1, 20000);
    if (n < 0)
        answer(file, "epoll_wait", n, 0);
    else
        printf("%s epoll_wait -> %d events 0x%x data %u\n", file, n, got.events, got.data.u32);
    answer(file, "epoll_ctl DEL", epoll_ctl(ep, EPOLL_CTL_DEL, fd, NULL), 0);
    close(ep);
}

int main(int argc, char **argv)
{
    int nl = socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_KOBJECT_UEVENT);
    int keys = open("/dev/input/event0", O_RDONLY | O_CLOEXEC);
    int charger = open("/dev/chscharger_fault", O_RDONLY | O_CLOEXEC);
    int attribute = open("/sys/class/handset/chscharger/enable", O_RDONLY | O_CLOEXEC);
    int screen = open("/dev/fb0", O_RDWR | O_CLOEXEC);
    if (nl < 0 || keys < 0 || charger < 0 || attribute < 0 || screen < 0) {
        perror("requests_probe: open");
        return 1;
    }
    unsigned char byte = 0xff;
    readable("charger", charger);
    ssize_t n = read(charger, &byte, 1);
    printf("charger read -> %zd byte %u\n", n, byte);
    readable("charger", charger);

    name_of("getsockname unbound", nl);
    struct sockaddr_nl group = {.nl_family = AF_NETLINK, .nl_groups = 1};
    answer("netlink", "bind group 1", bind(nl, (struct sockaddr *)&group, sizeof group), 0);
    name_of("getsockname", nl);
    int second = socket(AF_NETLINK, SOCK_DGRAM, NETLINK_KOBJECT_UEVENT);
    struct sockaddr_nl all = {.nl_family = AF_NETLINK, .nl_groups = 0xffffffff};
    bind(second, (struct sockaddr *)&all, sizeof all);
    name_of("getsockname second", second);
    close(second);

    char datagram[4096];
    struct input_event event;
    idle_file("netlink", nl, datagram, sizeof datagram, 1);
    readable("netlink", nl);
    answer("netlink", "recv MSG_DONTWAIT", recv(nl, datagram, sizeof datagram, MSG_DONTWAIT), 0);
    socket_option(nl, "SO_RCVBUF", SO_RCVBUF, 0, "SO_RCVBUF", SO_RCVBUF);
    socket_option(nl, "SO_RCVBUF", SO_RCVBUF, 1000, "SO_RCVBUF", SO_RCVBUF);
    socket_option(nl, "SO_RCVBUF", SO_RCVBUF, 10000000, "SO_RCVBUF", SO_RCVBUF);
    socket_option(nl, "SO_RCVBUFFORCE", SO_RCVBUFFORCE, 1 << 20, "SO_RCVBUF", SO_RCVBUF);
    socket_option(nl, "SO_PASSCRED", SO_PASSCRED, 5, "SO_PASSCRED", SO_PASSCRED);
    socket_option(nl, "SO_PASSCRED", SO_PASSCRED, 0, "SO_PASSCRED", SO_PASSCRED);
    socket_option(nl, "SO_PASSCRED", SO_PASSCRED, 1, "SO_PASSCRED", SO_PASSCRED);
    socket_option(nl, "option 999", 999, 1, "option 999", 999);
    char small = 1;
    answer("netlink", "setsockopt SO_RCVBUF 1 byte", setsockopt(nl, SOL_SOCKET, SO_RCVBUF, &small, 1), 0);
    int type = -1;
    socklen_t length = sizeof type;
    int result = getsockopt(nl, SOL_SOCKET, SO_TYPE, &type, &length);
    answer("netlink", "getsockopt SO_TYPE", result, type);

    idle_file("keypad", keys, &event, sizeof event, 0);
    idle_file("charger", charger, &byte, 1, 1);
    idle_file("attribute", attribute, datagram, sizeof datagram, 1);
    result = getsockopt(attribute, SOL_SOCKET, SO_TYPE, &type, &length);
    answer("attribute", "getsockopt SO_TYPE", result, type);
    answer("screen", "_IO('Z', 0x7e)", ioctl(screen, _IO('Z', 0x7e)), 0);
    nonblocking("netlink", nl, 0);
    nonblocking("keypad", keys, 0);
    nonblocking("charger", charger, 0);
    printf("ready\n");
    fflush(stdout);
    if (argc == 2 && strcmp(argv[1], "idle") == 0) return 0;

    wait_for("netlink", nl);
    readable("netlink", nl);
    struct sockaddr_nl from;
    struct iovec iov = {datagram, sizeof datagram - 1};
    union {
        struct cmsghdr align;
        char bytes[CMSG_SPACE(sizeof(struct ucred))];
    } control;
    struct msghdr message = {&from, sizeof from, &iov, 1, control.bytes, sizeof control.bytes, 0};
    n = recvmsg(nl, &message, 0);
    answer("netlink", "recvmsg", n, n > 0 ? (long)strlen(datagram) : 0);
    if (n > 0) {
        struct cmsghdr *c = CMSG_FIRSTHDR(&message);
        struct ucred cred = {-1, (uid_t)-1, (gid_t)-1};
        if (c != NULL && c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_CREDENTIALS)
            memcpy(&cred, CMSG_DATA(c), sizeof cred);
        printf("netlink recvmsg -> \"%s\" from pid %u groups %u, credentials pid %d uid %d gid %d\n", datagram,
               from.nl_pid, from.nl_groups, (int)cred.pid, (int)cred.uid, (int)cred.gid);
    }
    /* The plug's next uevent, with no room for the credentials. */
    struct msghdr bare = {NULL, 0, &iov, 1, NULL, 0, 0};
    n = recvmsg(nl, &bare, 0);
    answer("netlink", "recvmsg without control", n, n > 0 ? (long)strlen(datagram) : 0);
    printf("netlink recvmsg without control -> flags%s%s\n", (bare.msg_flags & MSG_CTRUNC) ? " MSG_CTRUNC" : "",
           (bare.msg_flags & MSG_TRUNC) ? " MSG_TRUNC" : "");

    wait_for("keypad", keys);
    n = read(keys, &event, sizeof event);
    if (n < 0)
        answer("keypad", "read", n, 0);
    else
        printf("keypad read -> %zd record(s) type %u code %u value %d\n", n / (ssize_t)sizeof event, event.type,
               event.code, event.value);

    wait_for("charger", charger);
    n = read(charger, &byte, 1);
    printf("charger read -> %zd byte %u\n", n, byte);
    return 0;
}
