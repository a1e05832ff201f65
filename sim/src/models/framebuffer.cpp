// The framebuffer model: a screen's pixel memory is its device file in the
// sandbox, which mmap maps for real; the node adds what the kernel's
// framebuffer core and a fixed-mode panel driver add to memory: the fbdev
// requests, a blank level shared by the session, and a fixed size.
#include "tovansim/framebuffer.h"

#include <linux/fb.h>
#include <sys/ioctl.h>
#include <sys/mman.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <sstream>
#include <vector>

#ifdef TOVANSIM_HAVE_PNG
#include <png.h>

#include <csetjmp>
#endif

#include "files.h"
#include "models/registry.h"
#include "real.h"
#include "state.h"
#include "tovan_device_uapi.h"

namespace tovansim {

using namespace detail;

namespace {

// Emulates a screen whose pixels live in an ordinary sandbox file, and turns that file into raw
// bytes or a PNG on request. One Geometry, checked by framebuffer_problem, fixes the file's size,
// the answers to ioctl, the bounds of writes and mappings, and the layout the PNG encoder reads. A
// screen comes about in two ways: a test's give_framebuffer, or a profile line that is laid out on
// disk first and attached to a node later from the recorded text. Readers find the geometry in the
// live node or in .sim/devices, then demand that the file has exactly that size.
struct Geometry {
    unsigned index = 0;
    uint32_t xres = 0, yres = 0, bpp = 0;
    // Rows follow each other without padding: 800x480 at 24 bits is 800 * 480 * 3 = 1152000 bytes.
    // Widening xres first keeps the product out of 32-bit arithmetic, and bpp / 8 is exact because
    // framebuffer_problem admits whole-byte depths only.
    int64_t bytes() const { return int64_t{xres} * yres * (bpp / 8); }
};

// The file under the state directory's .sim/ that keeps a screen's blank
// level, so that every program of the session sees what one of them set.
std::string blank_file(const std::string &root, unsigned index)
{
    return root + "/.sim/fb" + std::to_string(index) + ".blank";
}

// Whether `asked` is the mode `now`: the panel has one mode, so only the
// geometry and pixel layout count; the timings and colour fields a driver
// fills in itself, and `activate` says when, not what.
bool same_mode(const fb_var_screeninfo &asked, const fb_var_screeninfo &now)
{
    return asked.xres == now.xres && asked.yres == now.yres && asked.xres_virtual == now.xres_virtual &&
           asked.yres_virtual == now.yres_virtual && asked.xoffset == now.xoffset &&
           asked.yoffset == now.yoffset && asked.bits_per_pixel == now.bits_per_pixel &&
           asked.grayscale == now.grayscale && asked.nonstd == now.nonstd && asked.rotate == now.rotate;
}

// A screen of the kernel's framebuffer core, over its pixel memory file: a
// fixed-mode panel driver with one unpannable page and no accelerator. Gray
// screens have a fixed ramp as colour map; true-colour screens have none.
class FramebufferNode : public Node {
public:
    FramebufferNode(Geometry g, std::string blank_file) : g_(g), blank_file_(std::move(blank_file)) {}
    const Geometry &geometry() const { return g_; }

    int open(const OpenRequest &r) override
    {
        // A device has no length to cut or end to append at: `cat image >/dev/fb0`
        // opens with O_TRUNC.
        OpenRequest kept = r;
        // Truncation would leave a file shorter than the geometry, which read_pixels refuses.
        // Linux also ignores the offset of a pwrite on an O_APPEND descriptor, which would defeat
        // the bounds kept below. Without O_CREAT a missing device file is an error and not a new
        // empty screen.
        kept.flags &= ~(O_TRUNC | O_APPEND | O_CREAT | O_EXCL);
        return Node::open(kept);
    }

    bool has_driver() const override { return true; }

    size_t record_size(unsigned long request) const override
    {
        switch (request) {
        case FBIOGET_VSCREENINFO:
        case FBIOPUT_VSCREENINFO:
        case FBIOPAN_DISPLAY:
            return sizeof(fb_var_screeninfo);
        case FBIOGET_FSCREENINFO:
            return sizeof(fb_fix_screeninfo);
        case FBIOGETCMAP:
        case FBIOPUTCMAP:
            return sizeof(fb_cmap);
        default:
            return Node::record_size(request);
        }
    }

    IoctlResult ioctl(int, unsigned long request, void *arg) override
    {
        switch (request) {
        case FBIOGET_VSCREENINFO:
            return copy_out(arg, var());
        case FBIOGET_FSCREENINFO:
            return copy_out(arg, fix());
        case FBIOPUT_VSCREENINFO:
            return put_var(arg);
        case FBIOPAN_DISPLAY:
            return pan(arg);
        case FBIOGETCMAP:
            return get_cmap(arg);
        case FBIOPUTCMAP:
            // The colour map, where there is one, is fixed: the driver sets no colours.
            return {-1, arg == nullptr ? EFAULT : EINVAL};
        case FBIOBLANK:  // the level is the argument itself
            return blank(reinterpret_cast<uintptr_t>(arg));
        default:
            return {-1, ENOTTY};
        }
    }

    void *mmap(void *addr, size_t length, int prot, int flags, int fd, int64_t offset) override
    {
        // The kernel maps whole pages of the memory and nothing beyond them.
        int64_t page = real::sysconf(_SC_PAGESIZE);
        // Rounded up to whole pages: 1152000 bytes with 4096-byte pages give 282 pages, or 1155072
        // bytes.
        int64_t mappable = (g_.bytes() + page - 1) / page * page;
        // The sign is tested before the cast, since a negative offset would become a huge unsigned
        // number and could wrap to a small sum.
        if (offset < 0 || static_cast<uint64_t>(offset) + length > static_cast<uint64_t>(mappable)) {
            errno = EINVAL;
            return MAP_FAILED;
        }
        return Node::mmap(addr, length, prot, flags, fd, offset);
    }

    ssize_t write(int fd, const void *buf, size_t count) override
    {
        // Built on pwrite so that both calls share one set of bounds. As pwrite leaves the file
        // position alone, the position is read first and moved afterwards by what was really
        // written.
        int64_t at = real::lseek64(fd, 0, SEEK_CUR);
        if (at < 0) return Node::write(fd, buf, count);  // not seekable: let the file say so
        ssize_t n = pwrite(fd, buf, count, at);
        if (n > 0) real::lseek64(fd, at + n, SEEK_SET);
        return n;
    }

    ssize_t pwrite(int fd, const void *buf, size_t count, int64_t offset) override
    {
        // As the framebuffer core's write: the memory never grows.
        int64_t size = g_.bytes();
        // Starting beyond the end is EFBIG and starting exactly at it is ENOSPC, while an empty
        // write at the end still passes. A write that straddles the end is shortened: 10 bytes at
        // 1151998 of 1152000 write 2, and a following write then gets ENOSPC.
        if (offset > size) {
            errno = EFBIG;
            return -1;
        }
        if (count > 0 && offset == size) {
            errno = ENOSPC;
            return -1;
        }
        if (static_cast<uint64_t>(offset) + count > static_cast<uint64_t>(size))
            count = static_cast<size_t>(size - offset);
        return Node::pwrite(fd, buf, count, offset);
    }

private:
    bool gray() const { return g_.bpp == 8; }

    fb_var_screeninfo var() const
    {
        fb_var_screeninfo v{};
        v.xres = v.xres_virtual = g_.xres;
        v.yres = v.yres_virtual = g_.yres;
        v.bits_per_pixel = g_.bpp;
        switch (g_.bpp) {
        case 8:
            v.grayscale = 1;
            v.red = v.green = v.blue = {0, 8, 0};
            break;
        case 16:
            v.red = {11, 5, 0};
            v.green = {5, 6, 0};
            v.blue = {0, 5, 0};
            break;
        default:
            v.red = {16, 8, 0};
            v.green = {8, 8, 0};
            v.blue = {0, 8, 0};
        }
        return v;
    }

    fb_fix_screeninfo fix() const
    {
        fb_fix_screeninfo f{};
        snprintf(f.id, sizeof f.id, "%s", kFramebufferId);
        f.smem_len = static_cast<uint32_t>(g_.bytes());
        f.type = FB_TYPE_PACKED_PIXELS;
        f.visual = gray() ? FB_VISUAL_STATIC_PSEUDOCOLOR : FB_VISUAL_TRUECOLOR;
        f.line_length = g_.xres * (g_.bpp / 8);
        f.accel = FB_ACCEL_NONE;
        return f;
    }

    template <class Record>
    static IoctlResult copy_out(void *arg, const Record &record)
    {
        if (arg == nullptr) return {-1, EFAULT};
        memcpy(arg, &record, sizeof record);
        return {0, 0};
    }

    // A refused mode leaves the caller's record as it was, as the kernel
    // copies back only what it accepted.
    IoctlResult put_var(void *arg) const
    {
        if (arg == nullptr) return {-1, EFAULT};
        fb_var_screeninfo asked, now = var();
        memcpy(&asked, arg, sizeof asked);
        if (!same_mode(asked, now)) return {-1, EINVAL};
        now.activate = asked.activate;
        return copy_out(arg, now);
    }

    static IoctlResult pan(const void *arg)
    {
        if (arg == nullptr) return {-1, EFAULT};
        fb_var_screeninfo asked;
        memcpy(&asked, arg, sizeof asked);
        return asked.xoffset == 0 && asked.yoffset == 0 ? IoctlResult{0, 0} : IoctlResult{-1, EINVAL};
    }

    // As the framebuffer core copies its map out: the entries the caller's
    // range shares with the map, EINVAL when it shares none.
    IoctlResult get_cmap(void *arg) const
    {
        if (arg == nullptr) return {-1, EFAULT};
        if (!gray()) return {-1, EINVAL};
        fb_cmap c;
        memcpy(&c, arg, sizeof c);
        constexpr uint32_t kEntries = 256;
        if (c.start >= kEntries || c.len == 0) return {-1, EINVAL};
        if (c.red == nullptr || c.green == nullptr || c.blue == nullptr) return {-1, EFAULT};
        for (uint32_t i = 0; i < c.len && c.start + i < kEntries; ++i)
            c.red[i] = c.green[i] = c.blue[i] = static_cast<uint16_t>((c.start + i) * 0x101);
        return {0, 0};
    }

    // Kept as one decimal line, written aside and renamed over the old one.
    IoctlResult blank(uintptr_t level)
    {
        if (level > FB_BLANK_POWERDOWN) return {-1, EINVAL};
        Internal in;
        static std::atomic<unsigned> serial{0};
        std::string aside = blank_file_ + "." + std::to_string(real::getpid()) + "." + std::to_string(++serial);
        std::string text = std::to_string(level) + "\n";
        int fd = real::open(aside.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        bool ok = fd >= 0 && real::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
        if (fd >= 0) ok = real::close(fd) == 0 && ok;
        if (ok && real::rename(aside.c_str(), blank_file_.c_str()) == 0) return {0, 0};
        real::unlink(aside.c_str());
        return {-1, EIO};
    }

    Geometry g_;
    std::string blank_file_;
};

// A decimal number of at most 9 digits, nothing else.
bool parse_number(const std::string &text, uint32_t &out)
{
    // Nine digits reach at most 999999999, which fits 32 bits, so the sum below cannot overflow.
    // Leading zeros are accepted. A failure in the middle leaves a partial value in `out`, so
    // callers must drop it.
    if (text.empty() || text.size() > 9) return false;
    out = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        out = out * 10 + static_cast<uint32_t>(c - '0');
    }
    return true;
}

// The order must match parse_geometry, which reads the text back: "0 800 480 24" for screen 0.
std::string geometry_text(const Geometry &g)
{
    return std::to_string(g.index) + " " + std::to_string(g.xres) + " " + std::to_string(g.yres) + " " +
           std::to_string(g.bpp);
}

// The attach line's arguments "INDEX XRES YRES BPP", as lay_out wrote them.
bool parse_geometry(const std::string &args, Geometry &g)
{
    uint32_t n[4];
    for (size_t i = 0; i < 4; ++i)
        if (!parse_number(word(args, i), n[i])) return false;
    // `g` is filled before the last check, so it may hold a refused geometry when the result is
    // false. The limits are tested again because this text comes from a file and not straight from
    // lay_out_framebuffer.
    g = {n[0], n[1], n[2], n[3]};
    return rest(args, 4).empty() && framebuffer_problem(g.index, g.xres, g.yres, g.bpp).empty();
}

// Makes the host file `host` the zeroed pixel memory of `g`; "" or what failed.
std::string lay_out_memory(const std::string &host, const Geometry &g)
{
    // Cutting the file to nothing before ftruncate extends it is what zeroes it: old pixels are
    // dropped, and the extension reads as zeros.
    int fd = real::open(host.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return "cannot make " + host + ": " + strerror(errno);
    bool ok = real::ftruncate(fd, static_cast<off_t>(g.bytes())) == 0;
    // Kept before close, which may change errno.
    int error = errno;
    real::close(fd);
    return ok ? "" : "cannot size " + host + ": " + strerror(error);
}

// The screen the live phone has at /dev/fbINDEX, if it has one.
bool live_geometry(unsigned index, Geometry &g)
{
    // Takes the state lock itself, so the caller must not hold it. The geometry is copied out
    // under the lock, and no pointer to the node outlives it. `g` stays untouched when there is no
    // such screen.
    State &s = state();
    std::lock_guard lock(s.mu);
    auto it = s.nodes.find(framebuffer_path(index));
    // The path may carry a node of another kind, which counts as no screen.
    auto *node = it == s.nodes.end() ? nullptr : dynamic_cast<FramebufferNode *>(it->second.get());
    if (node) g = node->geometry();
    return node != nullptr;
}

// The screen that the phone on disk at `root` records; "" or what is wrong.
std::string recorded_geometry(const std::string &root, unsigned index, Geometry &g)
{
    std::string devices;
    if (!read_file(root + "/.sim/devices", devices))
        return root + " holds no laid-out phone (" + root + "/.sim/devices: " + strerror(errno) + ")";
    std::istringstream lines(devices);
    for (std::string line; std::getline(lines, line);) {
        if (word(line, 0) != "framebuffer" || word(line, 1) != std::to_string(index)) continue;
        // For "framebuffer 0 800 480 24", rest(line, 1) passes on "0 800 480 24", index included.
        // The first line for the index decides.
        if (!parse_geometry(rest(line, 1), g)) return root + "/.sim/devices: bad line \"" + line + "\"";
        return {};
    }
    return "the phone in " + root + " has no " + framebuffer_path(index);
}

// The pixel memory of `g` in the host file `host`; "" or what is wrong.
std::string read_pixels(const std::string &host, const Geometry &g, std::string &pixels)
{
    if (!read_file(host, pixels)) return "cannot read " + host + ": " + strerror(errno);
    // The match must be exact: encode_png computes its addresses from the geometry alone and does
    // not check them against the buffer.
    if (static_cast<int64_t>(pixels.size()) != g.bytes())
        return host + " holds " + std::to_string(pixels.size()) + " bytes, not the " +
               std::to_string(g.bytes()) + " of a " + std::to_string(g.xres) + "x" + std::to_string(g.yres) +
               " screen of " + std::to_string(g.bpp) + " bits per pixel";
    return {};
}

#ifdef TOVANSIM_HAVE_PNG

// One pixel of memory as 8-bit R, G, B.
void to_rgb(const uint8_t *p, uint32_t bpp, uint8_t *rgb)
{
    switch (bpp) {
    case 8:
        rgb[0] = rgb[1] = rgb[2] = p[0];
        return;
    case 16: {
        // The low byte comes first. The top bits of each channel are repeated in the freed low
        // bits, so that full intensity stays full: 31 becomes 248 | 7 = 255, where a plain shift
        // would stop at 248.
        unsigned w = p[0] | (p[1] << 8);
        unsigned r = w >> 11, g = (w >> 5) & 0x3f, b = w & 0x1f;
        rgb[0] = static_cast<uint8_t>((r << 3) | (r >> 2));
        rgb[1] = static_cast<uint8_t>((g << 2) | (g >> 4));
        rgb[2] = static_cast<uint8_t>((b << 3) | (b >> 2));
        return;
    }
    default:  // 24 and 32: B G R [unused]
        rgb[0] = p[2];
        rgb[1] = p[1];
        rgb[2] = p[0];
    }
}

// Shared by the write and error callbacks. The message is a fixed array, so png_fail needs no
// allocation before it jumps; longer messages are cut.
struct PngSink {
    int fd;
    int error = 0;
    char message[200] = "";
};

void png_write_all(png_structp png, png_bytep data, size_t length)
{
    auto *sink = static_cast<PngSink *>(png_get_io_ptr(png));
    while (length > 0) {
        // A write may take only part of the data, hence the loop. A result of 0 counts as a full
        // disk, as retrying it could spin forever.
        ssize_t n = real::write(sink->fd, data, length);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            sink->error = n < 0 ? errno : ENOSPC;
            // Does not return: it ends in png_fail, which jumps back into encode_png, so a
            // negative n never reaches the additions below.
            png_error(png, "write failed");
        }
        data += n;
        length -= static_cast<size_t>(n);
    }
}

// Given explicitly because libpng's default flush would treat the PngSink as a FILE.
void png_flush_none(png_structp) {}

// libpng requires that an error handler not return. The jump lands at the setjmp in encode_png,
// which frees the structures.
[[noreturn]] void png_fail(png_structp png, png_const_charp message)
{
    auto *sink = static_cast<PngSink *>(png_get_error_ptr(png));
    snprintf(sink->message, sizeof sink->message, "%s", message);
    png_longjmp(png, 1);
}

// Drops warnings, which libpng would otherwise print on stderr.
void png_warn(png_structp, png_const_charp) {}

// Writes the PNG to `fd`; "" or what failed. Everything that lives across
// the longjmp of a libpng error is made before setjmp.
std::string encode_png(int fd, const std::string &pixels, const Geometry &g)
{
    PngSink sink{fd};
    std::vector<uint8_t> row(size_t{g.xres} * 3);
    const auto *memory = reinterpret_cast<const uint8_t *>(pixels.data());
    const size_t step = g.bpp / 8;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &sink, png_fail, png_warn);
    if (png == nullptr) return "cannot start libpng";
    png_infop info = png_create_info_struct(png);
    // setjmp gives 0 at first and 1 when png_fail jumps back, so this one branch cleans up after
    // any later libpng error. `png` and `info` are not changed between the two, so their values
    // are still valid here.
    if (info == nullptr || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        // An errno from the failed write says more than the generic "write failed" that
        // accompanies it.
        return sink.error ? std::string(strerror(sink.error)) : "libpng: " + std::string(sink.message);
    }
    png_set_write_fn(png, &sink, png_write_all, png_flush_none);
    png_set_IHDR(png, info, g.xres, g.yres, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (uint32_t y = 0; y < g.yres; ++y) {
        // At 800 pixels of 24 bits, row 1 starts at byte 2400. Whatever the screen's depth, the
        // image gets three bytes a pixel.
        const uint8_t *from = memory + size_t{y} * g.xres * step;
        for (uint32_t x = 0; x < g.xres; ++x) to_rgb(from + size_t{x} * step, g.bpp, &row[size_t{x} * 3]);
        png_write_row(png, row.data());
    }
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return {};
}

#endif

// Saves `pixels` of `g` as `png_path`, whole or not at all; "" or what failed.
std::string save_png(const std::string &pixels, const Geometry &g, const std::string &png_path)
{
#ifdef TOVANSIM_HAVE_PNG
    static std::atomic<unsigned> serial{0};
    // Beside the target, so the rename stays within one file system. The process id and the serial
    // keep concurrent saves, by programs or by threads, off each other's file.
    std::string temporary = png_path + ".partial-" + std::to_string(real::getpid()) + "-" + std::to_string(serial++);
    int fd = real::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) return "cannot write " + png_path + ": " + strerror(errno);
    std::string error = encode_png(fd, pixels, g);
    // close runs whether or not encoding failed, and its own error counts, since a file system may
    // report a failed write only then. An earlier error is kept as the cause.
    if (real::close(fd) != 0 && error.empty()) error = strerror(errno);
    if (error.empty() && real::rename(temporary.c_str(), png_path.c_str()) != 0) error = strerror(errno);
    if (!error.empty()) {
        real::unlink(temporary.c_str());
        return "cannot write " + png_path + ": " + error;
    }
    return {};
#else
    (void)pixels;
    (void)g;
    return "cannot write " + png_path + ": this build of the sim has no PNG support (no libpng for its target)";
#endif
}

}  // namespace

std::string framebuffer_path(unsigned index) { return phone_path(TOVAN_FB_DEVICE_FORMAT, static_cast<int>(index)); }

// The one set of limits for tests, profile lines and recorded lines; an empty string means the
// geometry is acceptable. The first limit broken is the one reported.
std::string framebuffer_problem(unsigned index, uint32_t xres, uint32_t yres, uint32_t bpp)
{
    if (index >= kFramebufferCount) return "framebuffer index " + std::to_string(index) + " is not 0 or 1";
    if (xres == 0 || yres == 0) return "a framebuffer needs at least one pixel each way";
    if (xres > kFramebufferMaxSide || yres > kFramebufferMaxSide)
        return "framebuffer " + std::to_string(xres) + "x" + std::to_string(yres) + " is too large: at most " +
               std::to_string(kFramebufferMaxSide) + " pixels each way";
    if (bpp != 8 && bpp != 16 && bpp != 24 && bpp != 32)
        return "framebuffer depth " + std::to_string(bpp) + " is not 8, 16, 24 or 32 bits per pixel";
    return {};
}

void give_framebuffer(Phone &phone, unsigned index, uint32_t xres, uint32_t yres, uint32_t bits_per_pixel)
{
    Geometry g{index, xres, yres, bits_per_pixel};
    if (std::string e = framebuffer_problem(index, xres, yres, bits_per_pixel); !e.empty()) fatal(e);
    std::string path = framebuffer_path(index);
    phone.node(path, std::make_shared<FramebufferNode>(g, blank_file(phone.root(), index)));
    Internal in;
    if (std::string e = lay_out_memory(phone.host_path(path), g); !e.empty()) fatal(e);
    real::unlink(blank_file(phone.root(), index).c_str());  // a new screen is lit
}

int framebuffer_blank(const std::string &state_root, unsigned index)
{
    Internal in;
    std::string text;
    uint32_t level = FB_BLANK_UNBLANK;
    if (read_file(blank_file(state_root, index), text) && !text.empty() && text.back() == '\n')
        parse_number(text.substr(0, text.size() - 1), level);
    return static_cast<int>(level);
}

std::string framebuffer_pixels(const Phone &phone, unsigned index)
{
    Internal in;
    Geometry g;
    // The state lock is released again before the file is read, so a program that draws meanwhile
    // can leave parts of two frames in the result.
    if (!live_geometry(index, g)) fatal("the phone has no " + framebuffer_path(index));
    std::string pixels;
    if (std::string e = read_pixels(phone.host_path(framebuffer_path(index)), g, pixels); !e.empty()) fatal(e);
    return pixels;
}

void save_framebuffer_png(const Phone &phone, unsigned index, const std::string &png_path)
{
    std::string pixels = framebuffer_pixels(phone, index);
    Internal in;
    Geometry g;
    // The result needs no check, because framebuffer_pixels has already ended in fatal if the
    // screen is absent.
    live_geometry(index, g);
    if (std::string e = save_png(pixels, g, png_path); !e.empty()) fatal(e);
}

// Works from the directory alone, without a live phone, and hands errors back where the overload
// above calls fatal. Each step runs only if the one before it succeeded.
std::string save_framebuffer_png(const std::string &state_root, unsigned index, const std::string &png_path)
{
    Internal in;
    Geometry g;
    std::string pixels;
    std::string e = recorded_geometry(state_root, index, g);
    if (e.empty()) e = read_pixels(state_root + framebuffer_path(index), g, pixels);
    if (e.empty()) e = save_png(pixels, g, png_path);
    return e;
}

bool framebuffer_png_supported()
{
#ifdef TOVANSIM_HAVE_PNG
    return true;
#else
    return false;
#endif
}

}  // namespace tovansim

namespace tovansim::detail {

namespace {

// "framebuffer INDEX XRESxYRES [BPP]"
std::string lay_out_framebuffer(const std::string &line, const std::string &root, std::string &attach)
{
    const std::string usage = "framebuffer needs INDEX XRESxYRES [BPP], e.g. \"framebuffer 0 800x480\"";
    Geometry g;
    std::string size = word(line, 2), depth = word(line, 3);
    size_t x = size.find('x');
    if (!parse_number(word(line, 1), g.index) || x == std::string::npos ||
        !parse_number(size.substr(0, x), g.xres) || !parse_number(size.substr(x + 1), g.yres) ||
        !rest(line, 4).empty())
        return usage;
    g.bpp = 24;
    if (!depth.empty() && !parse_number(depth, g.bpp)) return usage;
    if (std::string e = framebuffer_problem(g.index, g.xres, g.yres, g.bpp); !e.empty()) return e;
    std::istringstream lines(attach);
    for (std::string l; std::getline(lines, l);)
        if (word(l, 0) == "framebuffer" && word(l, 1) == std::to_string(g.index))
            return "framebuffer " + std::to_string(g.index) + " is given twice";
    std::string path = framebuffer_path(g.index);
    if (std::string e = phone_file_problem("framebuffer", path, root); !e.empty()) return e;
    if (std::string e = lay_out_memory(root + path, g); !e.empty()) return e;
    real::unlink(blank_file(root, g.index).c_str());
    attach += "framebuffer " + geometry_text(g) + "\n";
    return {};
}

void attach_framebuffer(const std::string &args, const std::string &root, const AddNode &add)
{
    Geometry g;
    if (!parse_geometry(args, g)) fatal("bad framebuffer line \"" + args + "\" in " + root + "/.sim/devices");
    add(framebuffer_path(g.index), std::make_shared<FramebufferNode>(g, blank_file(root, g.index)));
}

}  // namespace

// A const at namespace scope is local to its file unless declared extern, and the model has to be
// reachable from outside.
extern const Model kFramebufferModel = {"framebuffer", lay_out_framebuffer, attach_framebuffer};

}  // namespace tovansim::detail

// tovanctl's view of the screen's blank level in the session it runs in, or
// -1 when no phone is live.
extern "C" __attribute__((visibility("default"))) int tovansim_fb_blank(unsigned index)
{
    std::string root;
    {
        tovansim::detail::State &s = tovansim::detail::state();
        std::lock_guard lock(s.mu);
        root = s.root;
    }
    return root.empty() ? -1 : tovansim::framebuffer_blank(root, index);
}
