// The hiddev model: reports, fields and usages as the kernel's hiddev driver
// keeps them, its usage requests, and input events on a stream per open.
#include "tovansim/hiddev.h"

#include <sys/ioctl.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <mutex>


#include "files.h"
#include "models/registry.h"
#include "real.h"
#include "state.h"
#include "tovan_device_uapi.h"

namespace tovansim {

using namespace detail;

const char kHiddevPath[] = TOVAN_USBHID_DEVICE;

std::vector<HidReport> default_hid_reports()
{
    return {
        {HID_REPORT_TYPE_INPUT, 1, {{0, 1, {{0x000b0020, 0}, {0x000b002f, 0}}}}},
        {HID_REPORT_TYPE_OUTPUT, 2, {{0, 1, {{0x00080009, 0}, {0x00080017, 0}, {0x00080018, 0}}}}},
        {HID_REPORT_TYPE_FEATURE, 3, {{-8, 8, {{0x000c00e0, 0}}}}},
    };
}

struct Hiddev::Impl : Node {
    mutable SimMutex mu;  // past the interposers, as the sim's own
    std::vector<HidReport> reports;
    std::vector<SentReport> sent;
    std::vector<hiddev_event> greeting;
    struct Fault {
        int error, count, after;
    };
    std::map<unsigned long, Fault> faults;
    // Each open's stream: the device's end and the identity of the
    // caller's. A descriptor may be replaced behind the node's back (dup2
    // over it), so a stream lives while some descriptor handed out still
    // refers to it.
    struct File {
        dev_t dev;
        ino_t ino;
        int peer;
    };
    std::vector<File> files;
    std::vector<int> fds;  // handed out and not closed, in order

    explicit Impl(std::vector<HidReport> r) : reports(std::move(r)) {}
    ~Impl() override
    {
        for (auto &f : files) real::close(f.peer);
    }

    static bool identity(int fd, dev_t &dev, ino_t &ino)
    {
        struct stat st;
        if (real::fstatat(fd, "", &st, AT_EMPTY_PATH) != 0) return false;
        dev = st.st_dev;
        ino = st.st_ino;
        return true;
    }

    // Forgets descriptors that no longer refer to a stream, and closes the
    // streams no descriptor refers to (mu held).
    void prune()
    {
        std::vector<bool> used(files.size(), false);
        std::erase_if(fds, [&](int fd) {
            dev_t dev;
            ino_t ino;
            if (!identity(fd, dev, ino)) return true;
            for (size_t i = 0; i < files.size(); ++i)
                if (files[i].dev == dev && files[i].ino == ino) return used[i] = true, false;
            return true;
        });
        for (size_t i = files.size(); i-- > 0;)
            if (!used[i]) {
                real::close(files[i].peer);
                files.erase(files.begin() + static_cast<long>(i));
            }
    }

    int open(const OpenRequest &r) override
    {
        int sv[2];
        int type = SOCK_STREAM | ((r.flags & O_CLOEXEC) ? SOCK_CLOEXEC : 0);
        if (real::socketpair(AF_UNIX, type, 0, sv) != 0) return -1;
        if (r.flags & O_NONBLOCK) real::fcntl(sv[0], F_SETFL, O_NONBLOCK);
        File f{0, 0, sv[1]};
        identity(sv[0], f.dev, f.ino);
        std::lock_guard lock(mu);
        files.push_back(f);
        fds.push_back(sv[0]);
        if (!greeting.empty())
            real::write(sv[1], greeting.data(), greeting.size() * sizeof greeting[0]);
        return sv[0];
    }

    int close(int fd) override
    {
        int rc = Node::close(fd);
        std::lock_guard lock(mu);
        std::erase(fds, fd);
        prune();
        return rc;
    }

    bool has_driver() const override { return true; }
    bool blocking() const override { return true; }

    HidReport *report(uint32_t type, uint32_t id)
    {
        for (auto &rep : reports)
            if (rep.type == type && rep.id == id) return &rep;
        return nullptr;
    }

    // The field of a request, or null when its report or index is not there.
    HidField *field(uint32_t type, uint32_t id, uint32_t index)
    {
        HidReport *rep = report(type, id);
        return rep && index < rep->fields.size() ? &rep->fields[index] : nullptr;
    }

    IoctlResult usage(unsigned long request, hiddev_usage_ref &ref)
    {
        if (ref.report_type < HID_REPORT_TYPE_MIN || ref.report_type > HID_REPORT_TYPE_MAX) return {-1, EINVAL};
        if (request == HIDIOCSUSAGE && ref.report_type == HID_REPORT_TYPE_INPUT) return {-1, EINVAL};
        HidUsage *u = nullptr;
        if (ref.report_id == HID_REPORT_ID_UNKNOWN) {
            for (auto &rep : reports) {
                if (rep.type != ref.report_type) continue;
                for (size_t f = 0; f < rep.fields.size() && !u; ++f)
                    for (size_t i = 0; i < rep.fields[f].usages.size() && !u; ++i)
                        if (rep.fields[f].usages[i].code == ref.usage_code) {
                            ref.report_id = rep.id;
                            ref.field_index = static_cast<uint32_t>(f);
                            ref.usage_index = static_cast<uint32_t>(i);
                            u = &rep.fields[f].usages[i];
                        }
                if (u) break;
            }
        } else if (HidField *f = field(ref.report_type, ref.report_id, ref.field_index)) {
            if (ref.usage_index < f->usages.size()) u = &f->usages[ref.usage_index];
        }
        if (!u) return {-1, EINVAL};
        ref.usage_code = u->code;
        if (request == HIDIOCGUSAGE)
            ref.value = u->value;
        else
            u->value = ref.value;
        return {0, 0};
    }

    IoctlResult serve(unsigned long request, void *arg)
    {
        if (request == HIDIOCINITREPORT) return {0, 0};
        if (arg == nullptr) return {-1, EFAULT};
        switch (request) {
        case HIDIOCGUSAGE:
        case HIDIOCSUSAGE: {
            hiddev_usage_ref ref;
            memcpy(&ref, arg, sizeof ref);
            IoctlResult r = usage(request, ref);
            if (r.result == 0 && request == HIDIOCGUSAGE) memcpy(arg, &ref, sizeof ref);
            return r;
        }
        case HIDIOCGFIELDINFO: {
            hiddev_field_info info;
            memcpy(&info, arg, sizeof info);
            HidField *f = field(info.report_type, info.report_id, info.field_index);
            if (!f) return {-1, EINVAL};
            info.maxusage = static_cast<uint32_t>(f->usages.size());
            info.flags = info.physical = info.logical = info.application = 0;
            info.logical_minimum = info.physical_minimum = f->logical_minimum;
            info.logical_maximum = info.physical_maximum = f->logical_maximum;
            info.unit_exponent = info.unit = 0;
            memcpy(arg, &info, sizeof info);
            return {0, 0};
        }
        case HIDIOCSREPORT: {
            hiddev_report_info info;
            memcpy(&info, arg, sizeof info);
            HidReport *rep = info.report_type == HID_REPORT_TYPE_INPUT ? nullptr : report(info.report_type, info.report_id);
            if (!rep) return {-1, EINVAL};
            SentReport s{rep->type, rep->id, {}};
            for (auto &f : rep->fields) {
                s.values.emplace_back();
                for (auto &u : f.usages) s.values.back().push_back(u.value);
            }
            sent.push_back(std::move(s));
            return {0, 0};
        }
        default:
            return {-1, EINVAL};
        }
    }

    IoctlResult ioctl(int, unsigned long request, void *arg) override
    {
        std::lock_guard lock(mu);
        auto it = faults.find(request);
        if (it != faults.end()) {
            Fault &f = it->second;
            if (f.after > 0) {
                --f.after;
            } else {
                int error = f.error;
                if (f.count > 0 && --f.count == 0) faults.erase(it);
                return {-1, error};
            }
        }
        return serve(request, arg);
    }
};

Hiddev::Hiddev(std::vector<HidReport> reports) : impl_(std::make_shared<Impl>(std::move(reports))) {}
Hiddev::~Hiddev() = default;

std::shared_ptr<Node> Hiddev::node() const { return impl_; }

void Hiddev::attach(Phone &phone, std::string_view path) const { phone.node(path, impl_); }

void Hiddev::send(uint32_t code, int32_t value) const
{
    std::lock_guard lock(impl_->mu);
    for (auto &rep : impl_->reports)
        if (rep.type == HID_REPORT_TYPE_INPUT)
            for (auto &f : rep.fields)
                for (auto &u : f.usages)
                    if (u.code == code) u.value = value;
    hiddev_event event{code, value};
    impl_->prune();
    for (auto &f : impl_->files) real::write(f.peer, &event, sizeof event);
}

void Hiddev::greet(std::vector<hiddev_event> events) const
{
    std::lock_guard lock(impl_->mu);
    impl_->greeting = std::move(events);
}

void Hiddev::fail(unsigned long request, int error, int count, int after) const
{
    std::lock_guard lock(impl_->mu);
    if (count == 0) return;
    impl_->faults[request] = {error, count, after};
}

std::vector<HidReport> Hiddev::reports() const
{
    std::lock_guard lock(impl_->mu);
    return impl_->reports;
}

std::vector<SentReport> Hiddev::sent() const
{
    std::lock_guard lock(impl_->mu);
    return impl_->sent;
}

std::vector<int> Hiddev::open_descriptors() const
{
    std::lock_guard lock(impl_->mu);
    impl_->prune();
    return impl_->fds;
}

}  // namespace tovansim

namespace tovansim::detail {

namespace {

// "CODE=VALUE", CODE in hex, VALUE a signed decimal.
bool parse_event(const std::string &text, hiddev_event &event)
{
    size_t eq = text.find('=');
    if (eq == std::string::npos || eq == 0 || eq + 1 == text.size()) return false;
    char *end = nullptr;
    errno = 0;
    unsigned long code = strtoul(text.c_str(), &end, 16);
    if (errno || end != text.c_str() + eq || code > UINT32_MAX) return false;
    long value = strtol(text.c_str() + eq + 1, &end, 10);
    if (errno || *end != '\0' || value < INT32_MIN || value > INT32_MAX) return false;
    event = {static_cast<uint32_t>(code), static_cast<int32_t>(value)};
    return true;
}

std::string parse_events(const std::string &args, size_t first, std::vector<hiddev_event> &events)
{
    for (size_t i = first; !word(args, i).empty(); ++i) {
        hiddev_event e;
        if (!parse_event(word(args, i), e))
            return "hiddev event \"" + word(args, i) + "\" is not CODE=VALUE, e.g. 0x000b0020=1";
        events.push_back(e);
    }
    return {};
}

// "hiddev PATH [CODE=VALUE ...]"
std::string lay_out_hiddev(const std::string &line, const std::string &root, std::string &attach)
{
    std::string path = word(line, 1);
    if (std::string e = phone_file_problem("hiddev", path, root); !e.empty()) return e;
    std::vector<hiddev_event> events;
    if (std::string e = parse_events(line, 2, events); !e.empty()) return e;
    write_file(root + path, "", 0644);
    attach += line + "\n";
    return {};
}

void attach_hiddev(const std::string &args, const std::string &root, const AddNode &add)
{
    std::vector<hiddev_event> events;
    if (!parse_events(args, 1, events).empty())
        fatal("bad hiddev line \"" + args + "\" in " + root + "/.sim/devices");
    Hiddev hid;
    hid.greet(std::move(events));
    add(word(args, 0), hid.node());
}

}  // namespace

extern const Model kHiddevModel = {"hiddev", lay_out_hiddev, attach_hiddev};

}  // namespace tovansim::detail
