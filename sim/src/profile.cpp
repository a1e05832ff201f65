#include "tovansim/profile.h"

#include <cerrno>
#include <cstring>
#include <sstream>

#include "files.h"
#include "models/registry.h"
#include "real.h"
#include "state.h"

namespace tovansim {

using namespace detail;

namespace {

constexpr const char *kDeviceTree = "/sys/firmware/devicetree/base";
constexpr const char *kStore = "/TovanDir/config/configdata";

bool phone_path(const std::string &p) { return p.size() > 1 && p[0] == '/' && p.find("..") == std::string::npos; }

}  // namespace

std::string lay_out_profile(const std::string &manifest, const std::string &root)
{
    Internal in;
    std::string text;
    if (!read_file(manifest, text)) return manifest + ": " + strerror(errno);
    std::istringstream lines(text);
    std::string line, store, devices;
    int number = 0;
    for (const char *d : {"/dev", "/proc", "/TovanDir/config", "/.sim"}) make_dirs(root + d);
    make_dirs(root + kDeviceTree);
    real::symlink("../sys/firmware/devicetree/base", (root + "/proc/device-tree").c_str());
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
        if (verb == "node") {
            if (path.empty()) return error("node needs a path");
            std::string dir = root + kDeviceTree + "/" + path;
            make_dirs(dir);
            if (!rest.empty()) write_file(dir + "/status", rest + '\0', 0444);
        } else if (verb == "file") {
            if (!phone_path(path)) return error("file needs an absolute path");
            make_dirs(parent_of(root + path));
            write_file(root + path, rest.empty() ? "" : rest + "\n", 0644);
        } else if (verb == "mode") {
            unsigned mode = static_cast<unsigned>(strtoul(path.c_str(), nullptr, 8));
            if (!phone_path(rest) || real::chmod((root + rest).c_str(), mode) != 0)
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

}  // namespace tovansim
