#include "tovansim/profile.h"

#include <sys/file.h>

#include <cerrno>
#include <cstring>
#include <sstream>
#include <vector>

#include "files.h"
#include "models/registry.h"
#include "real.h"
#include "state.h"
#include "tovan_device_uapi.h"

namespace tovansim {

using namespace detail;

namespace {

constexpr const char *kDeviceTree = TOVAN_DEVICE_TREE;
constexpr const char *kStore = "/TovanDir/config/configdata";
constexpr const char *kRecord = "/.sim/profile";
constexpr const char *kLock = "/.sim/lock";

bool has_dot_dot(const std::string &path)
{
    std::istringstream parts(path);
    for (std::string part; std::getline(parts, part, '/');)
        if (part == "..") return true;
    return false;
}

// What is wrong with PATH of a `verb` line that names a phone file, or "".
// A profile may only lay out inside the phone, and not over the sim's own
// records in /.sim.
std::string phone_path_problem(const std::string &verb, const std::string &path)
{
    if (path.size() < 2 || path[0] != '/')
        return verb + " needs an absolute path" + (path.empty() ? "" : ", not \"" + path + "\"");
    if (has_dot_dot(path)) return verb + " path \"" + path + "\" must not have a \"..\" component";
    if (path == "/.sim" || path.starts_with("/.sim/"))
        return verb + " path \"" + path + "\" is the sim's own, not the phone's";
    return {};
}

// Makes the directories above `host`, which must not be a directory itself;
// returns "" or what is in the way (a profile may name a file twice, but not
// lay out a file where a directory is, or below a file).
std::string make_parents(const std::string &host, const std::string &root)
{
    struct stat st;
    std::string parent = parent_of(host);
    for (size_t i = root.size() + 1; i <= parent.size(); ++i) {
        if (i != parent.size() && parent[i] != '/') continue;
        std::string part = parent.substr(0, i);
        if (real::mkdir(part.c_str(), 0755) == 0) continue;
        if (errno != EEXIST || real::stat(part.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
            return part.substr(root.size()) + " is not a directory";
    }
    if (real::stat(host.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
        return host.substr(root.size()) + " is a directory";
    return {};
}

}  // namespace

std::string detail::phone_file_problem(const std::string &verb, const std::string &path,
                                       const std::string &root)
{
    std::string e = phone_path_problem(verb, path);
    return e.empty() ? make_parents(root + path, root) : e;
}

namespace {

std::string lay_out_text(const std::string &manifest, const std::string &text, const std::string &root)
{
    Internal in;
    std::istringstream lines(text);
    std::string line, store, devices;
    int number = 0;
    for (const char *d : {"/dev", "/proc", "/TovanDir/config", "/.sim"}) make_dirs(root + d);
    make_dirs(root + kDeviceTree);
    real::symlink(".." TOVAN_DEVICE_TREE, (root + TOVAN_PROC_DEVICE_TREE).c_str());
    while (std::getline(lines, line)) {
        ++number;
        std::istringstream words(line);
        std::string verb, path, rest;
        words >> verb;
        if (verb.empty() || verb[0] == '#' || verb == "model") continue;
        auto error = [&](const std::string &what) {
            return manifest + ":" + std::to_string(number) + ": " + what;
        };
        if (const Model *model = find_model(verb)) {
            std::string e = model->lay_out(line, root, devices);
            if (!e.empty()) return error(e);
            continue;
        }
        words >> path;
        std::getline(words >> std::ws, rest);
        if (verb == "file") {
            if (std::string e = phone_file_problem(verb, path, root); !e.empty()) return error(e);
        } else if (verb == "line") {
            struct stat st;
            if (std::string e = phone_path_problem(verb, path); !e.empty()) return error(e);
            if (real::stat((root + path).c_str(), &st) != 0 || !S_ISREG(st.st_mode))
                return error("line needs a file laid out before");
        } else if (verb == "mode") {
            if (std::string e = phone_path_problem(verb, rest); !e.empty()) return error(e);
        }
        if (verb == "node") {
            if (path.empty()) return error("node needs a path");
            if (has_dot_dot(path)) return error("node path \"" + path + "\" must not have a \"..\" component");
            std::string dir = root + kDeviceTree + "/" + path;
            make_dirs(dir);
            if (!rest.empty()) write_file(dir + "/status", rest + '\0', 0444);
        } else if (verb == "file") {
            write_file(root + path, rest.empty() ? "" : rest + "\n", 0644);
        } else if (verb == "line") {
            write_file(root + path, read_file(root + path) + rest + "\n", 0644);
        } else if (verb == "mode") {
            char *end = nullptr;
            unsigned long mode = strtoul(path.c_str(), &end, 8);
            if (path.empty() || *end != '\0' || mode > 07777 ||
                real::chmod((root + rest).c_str(), static_cast<mode_t>(mode)) != 0)
                return error("mode needs an octal mode and a file laid out before");
        } else if (verb == "store") {
            char *end = nullptr;
            strtol(path.c_str(), &end, 10);
            if (path.empty() || *end != '\0' || rest.find('\n') != std::string::npos)
                return error("store needs an entry number and a value");
            store += path + "=" + rest + "\n";
        } else {
            return error("unknown line: " + verb);
        }
    }
    if (!store.empty()) write_file(root + kStore, "# configuration store of this virtual phone\n" + store, 0644);
    write_file(root + "/.sim/devices", devices, 0644);
    return {};
}

// The names in `dir` but `keep`.
std::vector<std::string> entries(const std::string &dir, const char *keep)
{
    std::vector<std::string> names;
    if (DIR *d = real::opendir(dir.c_str())) {
        while (dirent64 *e = readdir64(d))  // 64-bit inode numbers on 32-bit builds
            if (strcmp(e->d_name, ".") && strcmp(e->d_name, "..") && strcmp(e->d_name, keep))
                names.push_back(e->d_name);
        real::closedir(d);
    }
    return names;
}

}  // namespace

std::string lay_out_profile(const std::string &manifest, const std::string &root)
{
    std::string text;
    if (!read_file(manifest, text)) return manifest + ": " + strerror(errno);
    return lay_out_text(manifest, text, root);
}

std::string laid_out_profile(const std::string &root, LaidOutProfile &out)
{
    out = {};
    std::string record;
    if (!read_file(root + kRecord, record)) return errno == ENOENT ? "" : root + kRecord + ": " + strerror(errno);
    size_t end = record.find('\n');
    if (!record.starts_with("profile ") || end == std::string::npos || end == 8)
        return root + kRecord + ": not a record of a profile";
    out.name = record.substr(8, end - 8);
    out.text = record.substr(end + 1);
    return {};
}

PhoneLayout lay_out_phone(const std::string &name, const std::string &manifest, const std::string &root)
{
    Internal in;
    PhoneLayout result;
    auto outcome = [&](PhoneLayout::Outcome o, std::string error = {}) {
        result.outcome = o;
        result.error = std::move(error);
        return result;
    };
    // A phone is complete once its record is there: it is written last.
    std::string error = laid_out_profile(root, result.profile);
    if (!error.empty()) return outcome(PhoneLayout::Broken, error);
    if (!result.profile.name.empty()) return outcome(PhoneLayout::Reused);

    // Anything here but the lock is a phone whose laying out was cut short
    // (no program ever ran on it) or files that are no phone's at all. Every
    // phone in the making has its lock first, so without one the directory
    // is refused untouched.
    const std::string incomplete = root + " holds no complete phone: laying it out was cut short, or the "
                                          "directory holds other files; remove it, or give a new or empty directory";
    std::string lock_path = root + kLock;
    struct stat st;
    if (!entries(root, ".sim").empty() && real::lstat(lock_path.c_str(), &st) != 0)
        return outcome(PhoneLayout::Broken, incomplete);
    make_dirs(root + "/.sim");
    int lock = real::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (lock < 0) return outcome(PhoneLayout::Failed, "cannot lock " + lock_path + ": " + strerror(errno));
    struct Unlock {
        int fd;
        ~Unlock() { real::close(fd); }
    } unlock{lock};
    while (flock(lock, LOCK_EX) != 0)
        if (errno != EINTR) return outcome(PhoneLayout::Failed, "cannot lock " + lock_path + ": " + strerror(errno));
    // Another program may have laid it out while this one waited.
    error = laid_out_profile(root, result.profile);
    if (!error.empty()) return outcome(PhoneLayout::Broken, error);
    if (!result.profile.name.empty()) return outcome(PhoneLayout::Reused);

    if (!entries(root, ".sim").empty() || !entries(root + "/.sim", "lock").empty())
        return outcome(PhoneLayout::Broken, incomplete);

    std::string text;
    if (!read_file(manifest, text)) return outcome(PhoneLayout::Refused, manifest + ": " + strerror(errno));
    error = lay_out_text(manifest, text, root);
    if (error.empty() && !write_whole(root + kRecord, "profile " + name + "\n" + text))
        error = "cannot write " + root + kRecord + ": " + strerror(errno);
    if (!error.empty()) {
        // All of it was laid out just now, so removing it loses nothing and
        // leaves the directory ready for a mended profile.
        for (const std::string &e : entries(root, ".sim")) remove_tree(root + "/" + e);
        for (const std::string &e : entries(root + "/.sim", "lock")) remove_tree(root + "/.sim/" + e);
        return outcome(PhoneLayout::Refused, error);
    }
    result.profile = {name, text};
    return outcome(PhoneLayout::LaidOut);
}

}  // namespace tovansim
