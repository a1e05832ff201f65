// An ioctl's request and record as the trace shows them: the network
// driver's commands from its table in src/uapi, the kernel's requests of the
// device classes the phone has (fbdev, evdev, hiddev) from the kernel's
// headers. Each record type has one layout here; a command of the driver's
// table whose record type has none does not compile.
#include <linux/fb.h>
#include <linux/hiddev.h>
#include <linux/input.h>
#include <sys/ioctl.h>

#include <charconv>
#include <cinttypes>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <span>
#include <string_view>

#include "json.h"
#include "tovan_net_uapi.h"
#include "tovansim/requests.h"

namespace tovansim {

namespace {

// How request_fields prints a field's bytes: the first two as JSON numbers, the other two as JSON
// strings.
enum class Kind : uint8_t { Unsigned, Signed, Mac, Text };

// Where one member lies in its record, in bytes from the start. request_fields reads through these
// numbers alone and never through the C++ type, so an entry must describe the record exactly as
// the caller's memory holds it.
struct Field {
    const char *name;
    uint16_t offset;
    uint16_t size;
    Kind kind = Kind::Unsigned;
};

// Offset and size come from the compiler, so a layout follows its struct when members move or
// change width. The optional last argument sets the kind; without it the `##` drops the comma and
// the field stays Unsigned.
#define TOVANSIM_FIELD(R, member, ...) Field{#member, offsetof(R, member), sizeof(R::member), ##__VA_ARGS__}

// The fields of a record type, reserved bytes left out (always 0).
template <class R>
struct Layout;  // none: a record type the trace cannot decode

// No fields makes request_fields return an empty string, so a command without a record shows no
// decoded part.
template <>
struct Layout<tovan::net::NoRecord> {
    static constexpr std::span<const Field> fields{};
};
// One partial specialization serves any length N; the record's size still reaches the Decoder
// through the command's record_size.
template <size_t N>
struct Layout<tovan::net::OpaqueRecord<N>> {  // the packet filter's: shown as bytes only
    static constexpr std::span<const Field> fields{};
};

// `all` is a static member because the span only points at it: Decoder entries copy the span and
// need the array to live as long as the program.
#define TOVANSIM_LAYOUT(R, ...)                                                 \
    template <>                                                                 \
    struct Layout<R> {                                                          \
        static constexpr Field all[] = {__VA_ARGS__};                           \
        static constexpr std::span<const Field> fields{all};                    \
    }

using namespace tovan::net;
// A generic record: the member name says little, so many commands that carry a single value get a
// name of their own from kNames. The order of fields in such a layout matters, as those names are
// matched by position.
TOVANSIM_LAYOUT(WordRecord, TOVANSIM_FIELD(WordRecord, value));
TOVANSIM_LAYOUT(PortValueRecord, TOVANSIM_FIELD(PortValueRecord, port_mask), TOVANSIM_FIELD(PortValueRecord, value));
TOVANSIM_LAYOUT(WordPairRecord, TOVANSIM_FIELD(WordPairRecord, first), TOVANSIM_FIELD(WordPairRecord, second));
TOVANSIM_LAYOUT(LinkModeRecord, TOVANSIM_FIELD(LinkModeRecord, port_mask), TOVANSIM_FIELD(LinkModeRecord, mode),
                TOVANSIM_FIELD(LinkModeRecord, mode_ext));
// The address is marked Mac, which prints exactly six bytes from the field's offset whatever its
// size says. Use that kind only for members of at least six bytes.
TOVANSIM_LAYOUT(MacAddrRecord, TOVANSIM_FIELD(MacAddrRecord, mac_addr, Kind::Mac),
                TOVANSIM_FIELD(MacAddrRecord, port_mask), TOVANSIM_FIELD(MacAddrRecord, vlan_id),
                TOVANSIM_FIELD(MacAddrRecord, entry), TOVANSIM_FIELD(MacAddrRecord, mode));
TOVANSIM_LAYOUT(HalfRecord, TOVANSIM_FIELD(HalfRecord, value));
TOVANSIM_LAYOUT(HalfWordRecord, TOVANSIM_FIELD(HalfWordRecord, half), TOVANSIM_FIELD(HalfWordRecord, word));
TOVANSIM_LAYOUT(PriorityQueueRecord, TOVANSIM_FIELD(PriorityQueueRecord, priority),
                TOVANSIM_FIELD(PriorityQueueRecord, queue));
TOVANSIM_LAYOUT(PortPriorityRecord, TOVANSIM_FIELD(PortPriorityRecord, port_mask),
                TOVANSIM_FIELD(PortPriorityRecord, priority));
TOVANSIM_LAYOUT(WordTripleRecord, TOVANSIM_FIELD(WordTripleRecord, first), TOVANSIM_FIELD(WordTripleRecord, second),
                TOVANSIM_FIELD(WordTripleRecord, third));
TOVANSIM_LAYOUT(VlanPortRecord, TOVANSIM_FIELD(VlanPortRecord, vlan_id), TOVANSIM_FIELD(VlanPortRecord, port_member),
                TOVANSIM_FIELD(VlanPortRecord, port_untag_member));
TOVANSIM_LAYOUT(ForwardBpduRecord, TOVANSIM_FIELD(ForwardBpduRecord, src_port_mask),
                TOVANSIM_FIELD(ForwardBpduRecord, dst_port_mask), TOVANSIM_FIELD(ForwardBpduRecord, bpdu_mask),
                TOVANSIM_FIELD(ForwardBpduRecord, packet_modify_mode));
TOVANSIM_LAYOUT(ForwardPacketsRecord, TOVANSIM_FIELD(ForwardPacketsRecord, src_port_mask),
                TOVANSIM_FIELD(ForwardPacketsRecord, dst_port_mask), TOVANSIM_FIELD(ForwardPacketsRecord, packet_mask),
                TOVANSIM_FIELD(ForwardPacketsRecord, vlan_id),
                TOVANSIM_FIELD(ForwardPacketsRecord, packet_modify_mode));
TOVANSIM_LAYOUT(ForwardNoRedirectRecord, TOVANSIM_FIELD(ForwardNoRedirectRecord, src_port_mask),
                TOVANSIM_FIELD(ForwardNoRedirectRecord, packet_mask), TOVANSIM_FIELD(ForwardNoRedirectRecord, vlan_id),
                TOVANSIM_FIELD(ForwardNoRedirectRecord, packet_modify_mode));
TOVANSIM_LAYOUT(DropPacketsRecord, TOVANSIM_FIELD(DropPacketsRecord, in_port_mask),
                TOVANSIM_FIELD(DropPacketsRecord, packet_mask), TOVANSIM_FIELD(DropPacketsRecord, vlan_id));
TOVANSIM_LAYOUT(VlanRangeRecord, TOVANSIM_FIELD(VlanRangeRecord, vlan_id_start),
                TOVANSIM_FIELD(VlanRangeRecord, vlan_id_end), TOVANSIM_FIELD(VlanRangeRecord, learning_mode),
                TOVANSIM_FIELD(VlanRangeRecord, port_member), TOVANSIM_FIELD(VlanRangeRecord, port_untag_member));
TOVANSIM_LAYOUT(BufferRecord, TOVANSIM_FIELD(BufferRecord, buffer));
// Text stops at the first NUL or at the member's full size, so a name that fills its array without
// a terminator is still read within bounds.
TOVANSIM_LAYOUT(RuleNameRecord, TOVANSIM_FIELD(RuleNameRecord, name, Kind::Text));

// The kernel's records.
TOVANSIM_LAYOUT(fb_var_screeninfo, TOVANSIM_FIELD(fb_var_screeninfo, xres), TOVANSIM_FIELD(fb_var_screeninfo, yres),
                TOVANSIM_FIELD(fb_var_screeninfo, xres_virtual), TOVANSIM_FIELD(fb_var_screeninfo, yres_virtual),
                TOVANSIM_FIELD(fb_var_screeninfo, xoffset), TOVANSIM_FIELD(fb_var_screeninfo, yoffset),
                TOVANSIM_FIELD(fb_var_screeninfo, bits_per_pixel), TOVANSIM_FIELD(fb_var_screeninfo, activate));
TOVANSIM_LAYOUT(fb_fix_screeninfo, TOVANSIM_FIELD(fb_fix_screeninfo, id, Kind::Text),
                TOVANSIM_FIELD(fb_fix_screeninfo, smem_len), TOVANSIM_FIELD(fb_fix_screeninfo, visual),
                TOVANSIM_FIELD(fb_fix_screeninfo, line_length));
TOVANSIM_LAYOUT(input_id, TOVANSIM_FIELD(input_id, bustype), TOVANSIM_FIELD(input_id, vendor),
                TOVANSIM_FIELD(input_id, product), TOVANSIM_FIELD(input_id, version));
// Only the value is Signed; the ids and indexes print as unsigned numbers.
TOVANSIM_LAYOUT(hiddev_usage_ref, TOVANSIM_FIELD(hiddev_usage_ref, report_type),
                TOVANSIM_FIELD(hiddev_usage_ref, report_id), TOVANSIM_FIELD(hiddev_usage_ref, field_index),
                TOVANSIM_FIELD(hiddev_usage_ref, usage_index), TOVANSIM_FIELD(hiddev_usage_ref, usage_code),
                TOVANSIM_FIELD(hiddev_usage_ref, value, Kind::Signed));
TOVANSIM_LAYOUT(hiddev_report_info, TOVANSIM_FIELD(hiddev_report_info, report_type),
                TOVANSIM_FIELD(hiddev_report_info, report_id), TOVANSIM_FIELD(hiddev_report_info, num_fields));
TOVANSIM_LAYOUT(hiddev_field_info, TOVANSIM_FIELD(hiddev_field_info, report_type),
                TOVANSIM_FIELD(hiddev_field_info, report_id), TOVANSIM_FIELD(hiddev_field_info, field_index),
                TOVANSIM_FIELD(hiddev_field_info, maxusage), TOVANSIM_FIELD(hiddev_field_info, flags),
                TOVANSIM_FIELD(hiddev_field_info, application),
                TOVANSIM_FIELD(hiddev_field_info, logical_minimum, Kind::Signed),
                TOVANSIM_FIELD(hiddev_field_info, logical_maximum, Kind::Signed));
// Gives a bare int a layout. It serves requests that point to an int as well as those that pass
// the int as the argument itself (see kValue).
struct IntRecord {
    int value;
};
TOVANSIM_LAYOUT(IntRecord, TOVANSIM_FIELD(IntRecord, value, Kind::Signed));
#undef TOVANSIM_LAYOUT
#undef TOVANSIM_FIELD

// What a command's fields mean where its layout is shared: its own names, in
// the layout's order (from the driver's documentation of each command).
struct Names {
    std::string_view command;
    const char *names[3];
    // Counts the names given, as unset array elements are null. It relies on names being filled
    // from the front, and reports 1 even when none is set, so an entry needs at least one name.
    constexpr size_t size() const { return names[2] ? 3 : names[1] ? 2 : 1; }
};
// Each command must be spelled exactly as in the driver's table. A misspelt one matches nothing
// and breaks no build: the command just shows its layout's generic member names. The number of
// names, by contrast, is checked at compile time by names_fit.
constexpr Names kNames[] = {
    {"SWITCH_EARLY_INIT", {"mdix_status"}},
    {"SWITCH_RESET_LINKONPORT", {"port_mask"}},
    {"SWITCH_RESTARTAUTONEG", {"port_mask"}},
    {"SWITCH_ETHERNET_LEDTEST", {"led_mode"}},
    {"SWITCH_SET_RULES", {"rule_mode"}},
    {"SWITCH_SET_GREENETHERNET_MODE", {"mode"}},
    {"SWITCH_GET_GREENETHERNET_MODE", {"mode"}},
    {"SWITCH_SET_UNKNOWN_MCAST_FWD_DEST", {"mode"}},
    {"SWITCH_GET_UNKNOWN_MCAST_FWD_DEST", {"mode"}},
    {"SWITCH_ISSWITCH_SUPPORTBPDUS_REDIRECTRULES", {"stat"}},
    {"SWITCH_ISSWITCH_SUPPORT_EEE", {"stat"}},
    {"SWITCH_ISSWITCH_SUPPORT_GREENETHERNET", {"stat"}},
    {"ETH_IOCTL_8021X_MULTICAST_PROCESSINGMODE_SET", {"mode"}},
    {"ETH_IOCTL_SET_LLDP_PORT_MASK", {"port_mask"}},
    {"SWITCH_SET_RULESONPORT", {"port_mask", "rule_mode"}},
    {"SWITCH_ISSWITCH_PORTSUPPORT1G", {"port_mask", "stat"}},
    {"SWITCH_ADD_DOT1XRULES", {"dot1x", "dot1x_stat"}},
    {"SWITCH_SET_DOS_PROTECTION", {"type", "status"}},
    {"SWITCH_GET_DOS_PROTECTION", {"type", "status"}},
    {"ETH_IOCTL_SET_DOS_PROTECTION", {"type", "status"}},
    {"ETH_IOCTL_GET_DOS_PROTECTION", {"type", "status"}},
    {"SWITCH_VLAN_SET_MODE", {"mode", "vlan_status"}},
    {"SWITCH_VLAN_GET_MODE", {"mode", "vlan_status"}},
    {"SWITCH_VLAN_NO_SEP", {"phy2_tags", "loop_count"}},
    {"SWITCH_SET_AGETIMER", {"age_seconds"}},
    {"SWITCH_GET_AGETIMER", {"age_seconds"}},
    {"SWITCH_QOS_INIT", {"queues"}},
    {"SWITCH_VLAN_DELETE", {"vlan_id"}},
    {"SWITCH_GET_PRIORITY_REMAPPING", {"priority", "remapped_priority"}},
    {"SWITCH_SET_PRIORITY_REMAPPING", {"priority", "remapped_priority"}},
    {"SWITCH_VLAN_CREATE", {"vlan_id", "learning_mode"}},
    {"SWITCH_VLAN_SET_PVID", {"vlan_id", "ports"}},
    {"SWITCH_VLAN_GET_PVID", {"pvid", "port"}},
    {"SWITCH_ISSWITCH_SUPPORTPRIORITYQ", {"priority_queues", "stat"}},
    {"SWITCH_ISSWITCH_SUPPORTL2_TRAFFICRULES", {"rule_entries", "stat"}},
    {"SWITCH_RATE_LIMIT", {"packet_mask", "port_mask", "rate_limit"}},
    {"SWITCH_SET_PORTMIRROR", {"src_port_mask", "mirror_port_mask", "mirror_stat"}},
    {"SWITCH_GET_PORTMIRROR", {"src_port_mask", "mirror_port_mask", "mirror_stat"}},
};

// A linear search, constexpr so that names_fit can run inside a static_assert. Null means that the
// layout's own member names apply.
constexpr const Names *names_of(std::string_view command)
{
    for (const Names &n : kNames)
        if (n.command == command) return &n;
    return nullptr;
}

// Guards the indexing in request_fields, which takes names[i] for each field of the layout. Two
// names on a layout of three fields would hand a null pointer to the JSON writer; here that stops
// the build instead.
template <class R>
constexpr bool names_fit(std::string_view command)
{
    const Names *n = names_of(command);
    return n == nullptr || n->size() == Layout<R>::fields.size();
}

// Everything needed to show one request: its name, the exact code it is found by, and how to read
// its argument. The spans and pointers refer to static tables, so a Decoder owns nothing.
struct Decoder {
    const char *name;
    unsigned long code;
    size_t size;                    // the record's; 0: the argument is the value itself or nothing
    std::span<const Field> fields;  // of the record, or of the value
    // Parallel to `fields` by index when set; null keeps each field's own name.
    const Names *names = nullptr;
};

// Stringizes the command for names_of and picks the layout by record type. The trailing comma is
// part of the macro, so the expanded list can be followed directly by one more entry.
#define TOVANSIM_DECODER(name, dir, number, Record, expected)                                      \
    Decoder{#name, tovan::net::name.code, tovan::net::name.record_size, Layout<Record>::fields,    \
            names_of(#name)},
#define TOVANSIM_NAMES_FIT(name, dir, number, Record, expected) \
    static_assert(names_fit<Record>(#name), #name ": its names do not fit its record");
// Expands to one static_assert for each command, so a mismatch is reported with that command's
// name.
TOVAN_NET_COMMANDS(TOVANSIM_NAMES_FIT)

const Decoder kNet[] = {TOVAN_NET_COMMANDS(TOVANSIM_DECODER) Decoder{
    // Added by hand after the expanded list. It passes no names, so its fields appear under
    // VlanRangeRecord's member names.
    SWITCH_IOCTL_VLAN_AND_PORT_CREATE.name, SWITCH_IOCTL_VLAN_AND_PORT_CREATE.code,
    SWITCH_IOCTL_VLAN_AND_PORT_CREATE.record_size, Layout<VlanRangeRecord>::fields}};
// Compares the number of entries, not their codes: a command added to kCommands without an entry
// here stops the build.
static_assert(std::size(kNet) == std::size(tovan::net::kCommands), "every command of the driver's table decodes");
#undef TOVANSIM_DECODER
#undef TOVANSIM_NAMES_FIT

// A signed int at offset 0, four bytes on the platforms Linux runs on. With a Decoder size of 0 it
// is read from the argument's own bytes, otherwise from the memory the argument points to.
constexpr std::span<const Field> kValue = Layout<IntRecord>::fields;

// The kernel's requests of the device classes the phone has; a size of 0
// with fields: the argument is the value itself.
const Decoder kKernel[] = {
    {"FBIOGET_VSCREENINFO", FBIOGET_VSCREENINFO, sizeof(fb_var_screeninfo), Layout<fb_var_screeninfo>::fields},
    {"FBIOPUT_VSCREENINFO", FBIOPUT_VSCREENINFO, sizeof(fb_var_screeninfo), Layout<fb_var_screeninfo>::fields},
    {"FBIOGET_FSCREENINFO", FBIOGET_FSCREENINFO, sizeof(fb_fix_screeninfo), Layout<fb_fix_screeninfo>::fields},
    {"FBIOPAN_DISPLAY", FBIOPAN_DISPLAY, sizeof(fb_var_screeninfo), Layout<fb_var_screeninfo>::fields},
    {"FBIOBLANK", FBIOBLANK, 0, kValue},
    {"EVIOCGVERSION", EVIOCGVERSION, sizeof(int), kValue},
    {"EVIOCGID", EVIOCGID, sizeof(input_id), Layout<input_id>::fields},
    {"EVIOCGRAB", EVIOCGRAB, 0, kValue},
    {"EVIOCGREP", EVIOCGREP, 2 * sizeof(unsigned), {}},
    {"EVIOCSREP", EVIOCSREP, 2 * sizeof(unsigned), {}},
    {"HIDIOCGVERSION", HIDIOCGVERSION, sizeof(int), kValue},
    {"HIDIOCAPPLICATION", HIDIOCAPPLICATION, 0, kValue},
    {"HIDIOCINITREPORT", HIDIOCINITREPORT, 0, {}},
    {"HIDIOCGUSAGE", HIDIOCGUSAGE, sizeof(hiddev_usage_ref), Layout<hiddev_usage_ref>::fields},
    {"HIDIOCSUSAGE", HIDIOCSUSAGE, sizeof(hiddev_usage_ref), Layout<hiddev_usage_ref>::fields},
    {"HIDIOCGUCODE", HIDIOCGUCODE, sizeof(hiddev_usage_ref), Layout<hiddev_usage_ref>::fields},
    {"HIDIOCSREPORT", HIDIOCSREPORT, sizeof(hiddev_report_info), Layout<hiddev_report_info>::fields},
    {"HIDIOCGREPORT", HIDIOCGREPORT, sizeof(hiddev_report_info), Layout<hiddev_report_info>::fields},
    {"HIDIOCGREPORTINFO", HIDIOCGREPORTINFO, sizeof(hiddev_report_info), Layout<hiddev_report_info>::fields},
    {"HIDIOCGFIELDINFO", HIDIOCGFIELDINFO, sizeof(hiddev_field_info), Layout<hiddev_field_info>::fields},
    {"HIDIOCGDEVINFO", HIDIOCGDEVINFO, sizeof(hiddev_devinfo), {}},
    {"HIDIOCGFLAG", HIDIOCGFLAG, sizeof(int), kValue},
    {"HIDIOCSFLAG", HIDIOCSFLAG, sizeof(int), kValue},
    {"FIONBIO", FIONBIO, sizeof(int), kValue},
    {"FIONREAD", FIONREAD, sizeof(int), kValue},
};

// The requests that carry their buffer's length in their code, as the kernel
// names them: EVIOCGNAME(len), EVIOCGBIT(ev, len), HIDIOCGNAME(len).
struct Sized {
    const char *name;
    // The number is the request's _IOC_NR. Where first equals last there is no ev; for EVIOCGBIT,
    // number 0x21 less first 0x20 gives ev 1.
    unsigned type, first, last;  // their numbers from first to last: ev = number - first
};
// These cannot be in kKernel, which compares whole codes: a different buffer length makes a
// different code. request_name compares only direction, type and number here.
constexpr Sized kSized[] = {
    {"EVIOCGNAME", 'E', 0x06, 0x06}, {"EVIOCGPHYS", 'E', 0x07, 0x07}, {"EVIOCGUNIQ", 'E', 0x08, 0x08},
    {"EVIOCGPROP", 'E', 0x09, 0x09}, {"EVIOCGKEY", 'E', 0x18, 0x18},  {"EVIOCGLED", 'E', 0x19, 0x19},
    {"EVIOCGSND", 'E', 0x1a, 0x1a},  {"EVIOCGSW", 'E', 0x1b, 0x1b},   {"EVIOCGBIT", 'E', 0x20, 0x20 + EV_MAX},
    {"HIDIOCGNAME", 'H', 0x06, 0x06}, {"HIDIOCGPHYS", 'H', 0x12, 0x12},
};

// Compares the whole code, direction and size bits included. The driver's table is searched first,
// so its entry wins if a kernel request has the same code. The pointer refers to a static table
// and stays valid; null means that the request is in neither.
const Decoder *decoder(unsigned long request)
{
    for (const Decoder &d : kNet)
        if (d.code == request) return &d;
    for (const Decoder &d : kKernel)
        if (d.code == request) return &d;
    return nullptr;
}

// Builds the number from the last byte down: bytes 34 12 give 0x12 first, then 0x12 << 8 | 0x34 =
// 0x1234. Sizes up to 8 fit; with more, the higher bytes would be shifted out.
uint64_t little_endian(const uint8_t *p, size_t size)
{
    uint64_t v = 0;
    // Testing before the decrement lets the unsigned index reach 0 without wrapping, and a size of
    // 0 yields 0.
    for (size_t i = size; i-- > 0;) v = v << 8 | p[i];
    return v;
}

}  // namespace

// Tries the exact tables, then the requests with a length in their code, and last falls back to
// the code in hex, so the result is never empty for an unknown request.
std::string request_name(unsigned long request)
{
    if (const Decoder *d = decoder(request)) return d->name;
    unsigned dir = _IOC_DIR(request), type = _IOC_TYPE(request), nr = _IOC_NR(request);
    char text[48];
    for (const Sized &s : kSized)
        if (dir == _IOC_READ && type == s.type && nr >= s.first && nr <= s.last) {
            // The length comes from the code's size bits: EVIOCGNAME with a 256-byte buffer prints
            // "EVIOCGNAME(256)", and number 0x21 with 96 bytes prints "EVIOCGBIT(1, 96)".
            if (s.first == s.last) snprintf(text, sizeof text, "%s(%u)", s.name, static_cast<unsigned>(_IOC_SIZE(request)));
            else snprintf(text, sizeof text, "%s(%u, %u)", s.name, nr - s.first, static_cast<unsigned>(_IOC_SIZE(request)));
            return text;
        }
    snprintf(text, sizeof text, "%#lx", request);
    return text;
}

// The table has to come before the size bits, which mislead both ways. FBIOGET_VSCREENINFO is a
// plain number without a size, though it fills a whole struct; EVIOCGRAB encodes an int's size,
// though its argument is the value and no memory may be read.
size_t request_record_size(unsigned long request)
{
    if (const Decoder *d = decoder(request)) return d->size;
    return _IOC_SIZE(request);
}

// Builds a JSON object with one member for each field, in layout order. An empty string means
// nothing to decode: an unknown request, one without fields, or a null pointer where a record is
// due. A null argument of a by-value request still decodes, as 0. Otherwise `arg` must point to at
// least d->size readable bytes.
std::string request_fields(unsigned long request, const void *arg)
{
    const Decoder *d = decoder(request);
    if (d == nullptr || d->fields.empty() || (d->size > 0 && arg == nullptr)) return "";
    std::string out = "{";
    out.reserve(128);
    intptr_t value = reinterpret_cast<intptr_t>(arg);  // a request whose argument is its value
    // A by-value argument is read through the address of the local `value`, so both kinds share
    // the loop below. On a little-endian host its low four bytes come first: FBIOBLANK with
    // argument 4 gives {"value":4}.
    const auto *record = d->size > 0 ? static_cast<const uint8_t *>(arg) : reinterpret_cast<const uint8_t *>(&value);
    for (size_t i = 0; i < d->fields.size(); ++i) {
        const Field &f = d->fields[i];
        const uint8_t *p = record + f.offset;
        if (i > 0) out += ',';
        // The same index serves fields and names, which names_fit has made equal in number for the
        // driver's commands. SWITCH_RATE_LIMIT thus shows packet_mask, port_mask and rate_limit in
        // place of its layout's member names.
        trace_json::quoted_ascii(out, d->names ? d->names->names[i] : f.name);
        out += ':';
        // Large enough for the longest cases: 20 characters for a 64-bit number, 17 and a NUL for
        // a MAC address.
        char text[32];
        switch (f.kind) {
        case Kind::Unsigned: {
            // to_chars writes no terminator, so the text is appended up to the returned end.
            auto end = std::to_chars(text, text + sizeof text, little_endian(p, f.size)).ptr;
            out.append(text, end);
            break;
        }
        case Kind::Signed: {
            uint64_t v = little_endian(p, f.size);
            size_t bits = 8u * f.size;
            // Extends the sign by hand. Bytes fe ff ff ff read as 4294967294; the top bit of 32 is
            // set, so 2^32 is subtracted and the wrapped result is -2. The test for fewer than 64
            // bits comes first because shifting by 64 is undefined, and a full-width value needs
            // only the cast.
            int64_t s = bits < 64 && (v >> (bits - 1)) ? static_cast<int64_t>(v - (uint64_t{1} << bits))
                                                       : static_cast<int64_t>(v);
            auto end = std::to_chars(text, text + sizeof text, s).ptr;
            out.append(text, end);
            break;
        }
        case Kind::Mac:
            // Printed in memory order, first byte first, not reversed as little_endian would do
            // for a number.
            snprintf(text, sizeof text, "%02x:%02x:%02x:%02x:%02x:%02x", p[0], p[1], p[2], p[3], p[4], p[5]);
            trace_json::quoted_ascii(out, text);
            break;
        case Kind::Text: {
            // A name as the driver keeps it; a byte past ASCII shows as '?'.
            std::string name(reinterpret_cast<const char *>(p), strnlen(reinterpret_cast<const char *>(p), f.size));
            // The cast matters where char is signed: a byte such as 0xe9 would otherwise compare
            // as negative and slip past the test.
            for (char &c : name)
                if (static_cast<unsigned char>(c) >= 0x80) c = '?';
            trace_json::quoted_ascii(out, name);
            break;
        }
        }
    }
    return out + "}";
}

}  // namespace tovansim
