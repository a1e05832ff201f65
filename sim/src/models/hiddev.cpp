// The hiddev model: reports, fields and usages as the kernel's hiddev driver
// keeps them, its requests, and input reports that reach every open of every
// process of the phone.
//
// Each open is a FIFO of the phone's state directory (models/listeners.h).
// A report is one atomic write of struct hiddev_usage_ref records, as the
// kernel queues them: one per usage, then one per report with field index
// HID_FIELD_INDEX_NONE. A read gives them as the open's flags ask: 8-byte
// hiddev_events by default, the records themselves with HIDDEV_FLAG_UREF.
// The input usages and their values are kept in ROOT/.sim/hid<device path>,
// one "CODE REPORT FIELD USAGE VALUE" line each, replaced by rename while
// holding a flock of the same name with ".lock", so a HIDIOCGUSAGE in any
// program sees the last report, whoever sent it.
#include "tovansim/hiddev.h"

#include <fcntl.h>
#include <linux/input.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <sstream>

#include "files.h"
#include "models/hiddev_send.h"
#include "models/listeners.h"
#include "models/registry.h"
#include "real.h"
#include "state.h"
#include "tovan_device_uapi.h"

namespace tovansim {

using namespace detail;

const char kHiddevPath[] = TOVAN_USBHID_DEVICE;

std::vector<HidReport> default_hid_reports()
{
    // The output report has one field of three usages, so a HIDIOCSREPORT for type
    // HID_REPORT_TYPE_OUTPUT and id 2 records one inner list of three values.
    return {
        {HID_REPORT_TYPE_INPUT, 1, {{0, 1, {{0x000b0020, 0}, {0x000b002f, 0}}}}},
        {HID_REPORT_TYPE_OUTPUT, 2, {{0, 1, {{0x00080009, 0}, {0x00080017, 0}, {0x00080018, 0}}}}},
        {HID_REPORT_TYPE_FEATURE, 3, {{-8, 8, {{0x000c00e0, 0}}}}},
    };
}

namespace detail {

namespace {

constexpr size_t kRef = sizeof(hiddev_usage_ref);
// A session's queues may join 32- and 64-bit programs (a reader under the
// emulator, a control native): their records are the same on both.
static_assert(kRef == 24 && sizeof(hiddev_event) == 8);
constexpr size_t kRefs = kListenerBatch / kRef;  // records one atomic write carries
// The kernel's collection type (include/linux/hid.h, not in the uapi).
constexpr uint32_t kCollectionApplication = 1;

// Who the device says it is: a telephony headset on the first USB port.
constexpr uint32_t kApplication = 0x000b0005;  // Telephony: Headset
constexpr char kName[] = "Tovan USB Headset";
constexpr char kPhys[] = "usb-300000.usb-1/input0";
constexpr hiddev_devinfo kDevinfo = {BUS_USB, 1, 2, 0, 0x3e15, 0x0101, 0x0100, 1};

// An input usage where the kernel finds it, and its value.
struct InputUsage {
    uint32_t code, report, field, usage;
    int32_t value;
};

std::string values_path(const std::string &root, const std::string &device) { return root + "/.sim/hid" + device; }

std::vector<InputUsage> input_usages(const std::vector<HidReport> &reports)
{
    std::vector<InputUsage> out;
    for (auto &rep : reports)
        if (rep.type == HID_REPORT_TYPE_INPUT)
            for (size_t f = 0; f < rep.fields.size(); ++f)
                for (size_t u = 0; u < rep.fields[f].usages.size(); ++u)
                    out.push_back({rep.fields[f].usages[u].code, rep.id, static_cast<uint32_t>(f),
                                   static_cast<uint32_t>(u), rep.fields[f].usages[u].value});
    return out;
}

std::string values_text(const std::vector<InputUsage> &usages)
{
    std::string text;
    char line[80];
    for (auto &u : usages) {
        snprintf(line, sizeof line, "0x%08x %u %u %u %d\n", u.code, u.report, u.field, u.usage, u.value);
        text += line;
    }
    return text;
}

std::vector<InputUsage> parse_values(const std::string &text)
{
    std::vector<InputUsage> out;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        InputUsage u;
        if (sscanf(line.c_str(), "%x %u %u %u %d", &u.code, &u.report, &u.field, &u.usage, &u.value) == 5)
            out.push_back(u);
    }
    return out;
}

// Replaces the values file by rename; false with errno.
bool replace_values(const std::string &path, const std::string &text)
{
    static std::atomic<unsigned> replaced{0};
    std::string temp = parent_of(path) + "/.hid." + std::to_string(real::getpid()) + "." + std::to_string(++replaced);
    int fd = real::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    bool written = fd >= 0 && real::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    int error = errno;
    if (fd >= 0) real::close(fd);
    if (written && real::rename(temp.c_str(), path.c_str()) == 0) return true;
    if (written) error = errno;
    real::unlink(temp.c_str());
    errno = error;
    return false;
}

// The report's records of `events` (kept values updated) or why there are none (lock held).
std::string report_records(std::vector<InputUsage> &usages, const std::vector<hiddev_event> &events,
                           std::vector<hiddev_usage_ref> &refs)
{
    std::vector<uint32_t> reports;
    for (auto &e : events) {
        auto u = std::find_if(usages.begin(), usages.end(), [&](const InputUsage &i) { return i.code == e.hid; });
        if (u == usages.end()) {
            char text[64];
            snprintf(text, sizeof text, "the HID device has no input usage 0x%08x", e.hid);
            return text;
        }
        u->value = e.value;
        refs.push_back({HID_REPORT_TYPE_INPUT, u->report, u->field, u->usage, u->code, e.value});
        if (std::find(reports.begin(), reports.end(), u->report) == reports.end()) reports.push_back(u->report);
    }
    for (uint32_t id : reports) refs.push_back({HID_REPORT_TYPE_INPUT, id, HID_FIELD_INDEX_NONE, 0, 0, 0});
    if (refs.size() > kRefs) return "at most " + std::to_string(kRefs - 1) + " usages make one report";
    return {};
}

}  // namespace

std::string hid_send(const std::string &root, const std::string &device, const std::vector<hiddev_event> &events,
                     int &readers)
{
    readers = 0;
    if (events.empty()) return "a report needs a usage";
    std::string path = values_path(root, device), text;
    if (!read_file(path, text)) return "the phone has no HID device at " + device;
    int lock = real::open((path + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (lock < 0) return "cannot lock the HID device's values: " + std::string(strerror(errno));
    while (real::flock(lock, LOCK_EX) != 0 && errno == EINTR) {
    }
    std::vector<InputUsage> usages = parse_values(read_file(path));
    std::vector<hiddev_usage_ref> refs;
    std::string error = report_records(usages, events, refs);
    if (error.empty() && !replace_values(path, values_text(usages)))
        error = "cannot keep the HID device's values: " + std::string(strerror(errno));
    // Sent under the lock, so that every reader gets reports in the order
    // of the values they leave.
    if (error.empty()) readers = Listeners(root, device).send(refs.data(), refs.size() * kRef);
    real::close(lock);
    return error;
}

}  // namespace detail

struct Hiddev::Impl : Node {
    mutable SimMutex mu;  // past the interposers, as the sim's own
    std::vector<HidReport> reports;
    std::vector<SentReport> sent;
    std::vector<hiddev_event> greeting;
    struct Fault {
        int error, count, after;
    };
    std::map<unsigned long, Fault> faults;
    // The phone's state directory and the device's path on it, from
    // attach() or the first open.
    std::string root, device;
    // Each open's FIFO, by identity, and its flags. A descriptor may be
    // replaced behind the node's back (dup2 over it), so an open lives
    // while some descriptor handed out still refers to it.
    struct File {
        dev_t dev;
        ino_t ino;
        int flags;
    };
    std::vector<File> files;
    // Plain numbers, not owned. The caller may close or replace them at will, so they count only
    // after prune() has compared them with files.
    std::vector<int> fds;  // handed out and not closed, in order

    explicit Impl(std::vector<HidReport> r) : reports(std::move(r)) {}

    // Identifies the open socket behind a descriptor, whatever its number. It returns false when
    // the number is not open, and then leaves dev and ino unset.
    static bool identity(int fd, dev_t &dev, ino_t &ino)
    {
        struct stat st;
        // AT_EMPTY_PATH makes this describe the descriptor itself, as fstat would.
        if (real::fstatat(fd, "", &st, AT_EMPTY_PATH) != 0) return false;
        dev = st.st_dev;
        ino = st.st_ino;
        return true;
    }

    File *file(int fd)
    {
        dev_t dev;
        ino_t ino;
        if (!identity(fd, dev, ino)) return nullptr;
        for (auto &f : files)
            if (f.dev == dev && f.ino == ino) return &f;
        return nullptr;
    }

    // Forgets descriptors that no longer refer to an open, and opens no
    // descriptor refers to (mu held).
    void prune()
    {
        std::vector<bool> used(files.size(), false);
        std::erase_if(fds, [&](int fd) {
            File *f = file(fd);
            if (f) used[static_cast<size_t>(f - files.data())] = true;
            return f == nullptr;
        });
        for (size_t i = files.size(); i-- > 0;)
            if (!used[i]) files.erase(files.begin() + static_cast<long>(i));
    }

    // Puts the device on the phone at `at_root` (mu held); `describe`: its input
    // usages replace the kept ones, else they are kept where there are some.
    void bind(const std::string &at_root, const std::string &path, bool describe)
    {
        root = at_root;
        device = path;
        std::string values = values_path(root, device);
        if (!describe && real::access(values.c_str(), F_OK) == 0) return;
        make_dirs(parent_of(values));
        if (!replace_values(values, values_text(input_usages(reports))))
            fatal("cannot keep the HID device's values in " + values + ": " + strerror(errno));
    }

    // The input usages' values as the phone keeps them (mu held).
    void load()
    {
        if (root.empty()) return;
        for (auto &u : parse_values(read_file(values_path(root, device))))
            if (HidField *f = field(HID_REPORT_TYPE_INPUT, u.report, u.field))
                if (u.usage < f->usages.size() && f->usages[u.usage].code == u.code) f->usages[u.usage].value = u.value;
    }

    int open(const OpenRequest &r) override
    {
        std::lock_guard lock(mu);
        if (root.empty()) {
            const std::string &host = r.host_path;
            bool under = host.size() > r.phone_path.size() &&
                         host.compare(host.size() - r.phone_path.size(), r.phone_path.size(), r.phone_path) == 0;
            if (!under) fatal("the HID device at " + r.phone_path + " is not on a phone's state directory");
            bind(host.substr(0, host.size() - r.phone_path.size()), r.phone_path, false);
        }
        int fd = Listeners(root, device).open(r.flags);
        if (fd < 0) return -1;
        File f{0, 0, 0};
        identity(fd, f.dev, f.ino);
        files.push_back(f);
        fds.push_back(fd);
        if (!greeting.empty()) {
            std::vector<hiddev_usage_ref> refs;
            for (auto &e : greeting) refs.push_back(where(e));
            real::write(fd, refs.data(), refs.size() * kRef);
        }
        return fd;
    }

    // An event's record: its usage's place in the input reports, or none.
    hiddev_usage_ref where(const hiddev_event &e)
    {
        for (auto &u : input_usages(reports))
            if (u.code == e.hid) return {HID_REPORT_TYPE_INPUT, u.report, u.field, u.usage, e.hid, e.value};
        return {HID_REPORT_TYPE_INPUT, 0, 0, 0, e.hid, e.value};
    }

    // As the kernel's hiddev_read: records as the open's flags ask, as many
    // as fit, skipping report records unless asked for; less than one record
    // reads 0. Left unpoisoned by AddressSanitizer: a thread cancelled in the
    // read unwinds past this frame without running its epilogue, and the
    // stale poison of `refs` below a landing pad trips the runtime's own
    // sigaltstack check (gcc 12's libsanitizer).
    __attribute__((no_sanitize("address"))) ssize_t read(int fd, void *buf, size_t count) override
    {
        int flags;
        {
            std::lock_guard lock(mu);
            File *f = file(fd);
            flags = f ? f->flags : 0;
        }
        bool uref = flags & HIDDEV_FLAG_UREF;
        size_t size = uref ? kRef : sizeof(hiddev_event);
        if (count < size) return 0;
        hiddev_usage_ref refs[kRefs];
        size_t want = std::min(count / size, kRefs);
        auto *out = static_cast<char *>(buf);
        for (;;) {
            ssize_t n = real::read(fd, refs, want * kRef);
            if (n <= 0) return n;
            size_t done = 0;
            for (size_t i = 0; i < static_cast<size_t>(n) / kRef; ++i) {
                bool event = refs[i].field_index != HID_FIELD_INDEX_NONE;
                if (!uref && event) {
                    hiddev_event e{refs[i].usage_code, refs[i].value};
                    memcpy(out + done, &e, sizeof e);
                    done += sizeof e;
                } else if (uref && (event || (flags & HIDDEV_FLAG_REPORT))) {
                    memcpy(out + done, &refs[i], kRef);
                    done += kRef;
                }
            }
            if (done > 0) return static_cast<ssize_t>(done);
        }
    }

    int close(int fd) override
    {
        int rc = Node::close(fd);
        std::lock_guard lock(mu);
        // The number must leave fds before prune() runs, or a later file that got the same number
        // would still be looked up as one of ours.
        std::erase(fds, fd);
        prune();
        return rc;
    }

    bool has_driver() const override { return true; }
    bool blocking() const override { return true; }

    // Returns the first match on type and id together, or null. The pointer goes into reports,
    // whose reports, fields and usages are not resized after construction, so only the values
    // behind it change.
    HidReport *report(uint32_t type, uint32_t id)
    {
        for (auto &rep : reports)
            if (rep.type == type && rep.id == id) return &rep;
        return nullptr;
    }

    // The report a request names, as the kernel's hiddev_lookup_report finds
    // it: by ID, or with HID_REPORT_ID_FIRST the type's first, with
    // HID_REPORT_ID_NEXT the one after the ID; `id` becomes the report's.
    HidReport *lookup(uint32_t type, uint32_t &id)
    {
        if (type < HID_REPORT_TYPE_MIN || type > HID_REPORT_TYPE_MAX) return nullptr;
        std::vector<HidReport *> list;
        for (auto &rep : reports)
            if (rep.type == type) list.push_back(&rep);
        uint32_t rid = id & HID_REPORT_ID_MASK;
        switch (id & ~HID_REPORT_ID_MASK) {
        case 0:
            return report(type, id);
        case HID_REPORT_ID_FIRST:
            if (list.empty()) return nullptr;
            id = list.front()->id;
            return list.front();
        case HID_REPORT_ID_NEXT:
            for (size_t i = 0; i + 1 < list.size(); ++i)
                if (list[i]->id == rid) {
                    id = list[i + 1]->id;
                    return list[i + 1];
                }
            return nullptr;
        default:
            return nullptr;
        }
    }

    // The field of a request, or null when its report or index is not there.
    HidField *field(uint32_t type, uint32_t id, uint32_t index)
    {
        HidReport *rep = report(type, id);
        return rep && index < rep->fields.size() ? &rep->fields[index] : nullptr;
    }

    // Finds the usage either by its code or by report id, field index and usage index, then reads
    // or sets its value. ref is serve()'s local copy, so filling it in here does not yet touch the
    // caller's memory.
    IoctlResult usage(unsigned long request, hiddev_usage_ref &ref)
    {
        if (ref.report_type < HID_REPORT_TYPE_MIN || ref.report_type > HID_REPORT_TYPE_MAX) return {-1, EINVAL};
        // Input values come from the device, through send(), so a request may read them but not
        // set them.
        if (request == HIDIOCSUSAGE && ref.report_type == HID_REPORT_TYPE_INPUT) return {-1, EINVAL};
        HidUsage *u = nullptr;
        // Lookup by code. With the default reports, type output and code 0x00080018 fill in report
        // id 2, field index 0 and usage index 2.
        if (ref.report_id == HID_REPORT_ID_UNKNOWN) {
            for (auto &rep : reports) {
                if (rep.type != ref.report_type) continue;
                // The !u tests end both loops at the first match, so a code that occurs twice
                // resolves to its first place within this report type.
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
            // An index past the end leaves u null, which becomes EINVAL below, as a missing report
            // or field does.
            if (ref.usage_index < f->usages.size()) u = &f->usages[ref.usage_index];
        }
        if (!u) return {-1, EINVAL};
        // A lookup by index learns the code here; after a lookup by code this changes nothing.
        ref.usage_code = u->code;
        if (request == HIDIOCGUSAGE)
            ref.value = u->value;
        else
            u->value = ref.value;
        return {0, 0};
    }

    // HIDIOCGNAME(len) and HIDIOCGPHYS(len): as much of the string and its
    // NUL as fits, and its length.
    static IoctlResult string(const char *text, unsigned long request, void *arg)
    {
        size_t len = std::min(strlen(text) + 1, static_cast<size_t>(_IOC_SIZE(request)));
        memcpy(arg, text, len);
        return {static_cast<int>(len), 0};
    }

    template <class T>
    static IoctlResult give(void *arg, const T &value)
    {
        memcpy(arg, &value, sizeof value);
        return {0, 0};
    }

    IoctlResult serve(int fd, unsigned long request, void *arg)
    {
        if (request == HIDIOCINITREPORT) return {0, 0};
        // The argument is the application's index.
        if (request == HIDIOCAPPLICATION)
            return reinterpret_cast<uintptr_t>(arg) < kDevinfo.num_applications ? IoctlResult{static_cast<int>(kApplication), 0}
                                                                                 : IoctlResult{-1, EINVAL};
        // The hiddev driver refuses every request it does not know with
        // EINVAL, another class's too.
        if (_IOC_TYPE(request) != 'H') return {-1, EINVAL, true};
        if (arg == nullptr) return {-1, EFAULT};
        switch (request) {
        case HIDIOCGVERSION:
            return give(arg, int{HID_VERSION});
        case HIDIOCGDEVINFO:
            return give(arg, kDevinfo);
        case HIDIOCGCOLLECTIONINFO: {
            hiddev_collection_info info;
            memcpy(&info, arg, sizeof info);
            if (info.index >= 1) return {-1, EINVAL};
            return give(arg, hiddev_collection_info{info.index, kCollectionApplication, kApplication, 0});
        }
        case HIDIOCGFLAG: {
            File *f = file(fd);
            return give(arg, f ? f->flags : 0);
        }
        case HIDIOCSFLAG: {
            int flags;
            memcpy(&flags, arg, sizeof flags);
            if ((flags & ~HIDDEV_FLAGS) || ((flags & HIDDEV_FLAG_REPORT) && !(flags & HIDDEV_FLAG_UREF)))
                return {-1, EINVAL};
            if (File *f = file(fd)) f->flags = flags;
            return {0, 0};
        }
        case HIDIOCGREPORTINFO: {
            hiddev_report_info info;
            memcpy(&info, arg, sizeof info);
            HidReport *rep = lookup(info.report_type, info.report_id);
            if (!rep) return {-1, EINVAL};
            info.num_fields = static_cast<uint32_t>(rep->fields.size());
            return give(arg, info);
        }
        case HIDIOCGUCODE: {
            hiddev_usage_ref ref;
            memcpy(&ref, arg, sizeof ref);
            uint32_t id = ref.report_id;
            HidReport *rep = lookup(ref.report_type, id);
            if (!rep || ref.field_index >= rep->fields.size() ||
                ref.usage_index >= rep->fields[ref.field_index].usages.size())
                return {-1, EINVAL};
            ref.usage_code = rep->fields[ref.field_index].usages[ref.usage_index].code;
            return give(arg, ref);
        }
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
            info.flags = info.physical = info.logical = 0;
            info.application = kApplication;  // every field is in the one application collection
            info.logical_minimum = info.physical_minimum = f->logical_minimum;
            info.logical_maximum = info.physical_maximum = f->logical_maximum;
            info.unit_exponent = info.unit = 0;
            return give(arg, info);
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
            if (_IOC_DIR(request) == _IOC_READ && _IOC_NR(request) == _IOC_NR(HIDIOCGNAME(0))) return string(kName, request, arg);
            if (_IOC_DIR(request) == _IOC_READ && _IOC_NR(request) == _IOC_NR(HIDIOCGPHYS(0))) return string(kPhys, request, arg);
            return {-1, EINVAL, true};
        }
    }

    IoctlResult ioctl(int fd, unsigned long request, void *arg) override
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
        load();
        return serve(fd, request, arg);
    }
};

Hiddev::Hiddev(std::vector<HidReport> reports) : impl_(std::make_shared<Impl>(std::move(reports))) {}
Hiddev::~Hiddev() = default;

std::shared_ptr<Node> Hiddev::node() const { return impl_; }

void Hiddev::attach(Phone &phone, std::string_view path) const
{
    {
        std::lock_guard lock(impl_->mu);
        impl_->bind(phone.root(), std::string(path), true);
    }
    phone.node(path, impl_);
}

void Hiddev::send(uint32_t code, int32_t value) const
{
    std::string root, device;
    {
        std::lock_guard lock(impl_->mu);
        root = impl_->root;
        device = impl_->device;
        if (root.empty()) {  // on no phone yet: its reports only
            for (auto &rep : impl_->reports)
                if (rep.type == HID_REPORT_TYPE_INPUT)
                    for (auto &f : rep.fields)
                        for (auto &u : f.usages)
                            if (u.code == code) u.value = value;
            return;
        }
    }
    int readers;
    hid_send(root, device, {{code, value}}, readers);
}

void Hiddev::greet(std::vector<hiddev_event> events) const
{
    std::lock_guard lock(impl_->mu);
    impl_->greeting = std::move(events);
}

void Hiddev::fail(unsigned long request, int error, int count, int after) const
{
    std::lock_guard lock(impl_->mu);
    // A count of zero changes nothing; in particular it does not clear a fault set earlier.
    if (count == 0) return;
    impl_->faults[request] = {error, count, after};
}

std::vector<HidReport> Hiddev::reports() const
{
    std::lock_guard lock(impl_->mu);
    impl_->load();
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
    // Without this the list could still name descriptors that were closed or replaced without
    // passing through close().
    impl_->prune();
    return impl_->fds;
}

}  // namespace tovansim

namespace tovansim::detail {

namespace {

// "CODE=VALUE", CODE in hex, VALUE a signed decimal.
bool parse_event(const std::string &text, hiddev_event &event)
{
    // Both sides of the sign must be non-empty. In "0x000b0020=1" it is found at 10, which is
    // where strtoul has to stop.
    size_t eq = text.find('=');
    if (eq == std::string::npos || eq == 0 || eq + 1 == text.size()) return false;
    char *end = nullptr;
    // strtoul and strtol set errno on overflow but do not clear it, so an old value would look
    // like a failure.
    errno = 0;
    unsigned long code = strtoul(text.c_str(), &end, 16);
    if (errno || end != text.c_str() + eq || code > UINT32_MAX) return false;
    long value = strtol(text.c_str() + eq + 1, &end, 10);
    if (errno || *end != '\0' || value < INT32_MIN || value > INT32_MAX) return false;
    event = {static_cast<uint32_t>(code), static_cast<int32_t>(value)};
    return true;
}

// Returns an empty string on success, otherwise the message for the user. `first` is the index of
// the first event word: 2 in a whole line, 1 in args, which starts at PATH. Events parsed before a
// bad one stay in the vector.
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
    std::string values = values_path(root, path);
    make_dirs(parent_of(values));
    write_file(values, values_text(input_usages(default_hid_reports())), 0644);
    attach += line + "\n";
    return {};
}

void attach_hiddev(const std::string &args, const std::string &root, const AddNode &add)
{
    std::vector<hiddev_event> events;
    // The text was checked when it was laid out, so there is no caller to report to here and a bad
    // line ends the run.
    if (!parse_events(args, 1, events).empty())
        fatal("bad hiddev line \"" + args + "\" in " + root + "/.sim/devices");
    Hiddev hid;
    hid.greet(std::move(events));
    // The node shares ownership of the state, greeting included, so it stays valid after hid is
    // destroyed.
    add(word(args, 0), hid.node());
}

}  // namespace

extern const Model kHiddevModel = {"hiddev", lay_out_hiddev, attach_hiddev};

}  // namespace tovansim::detail
