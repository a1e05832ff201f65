// File operations of the sim itself, all past the interposers.
#pragma once

#include <string>
#include <string_view>

namespace tovansim::detail {

[[noreturn]] void fatal(const std::string &what);
void make_dirs(const std::string &host);
void write_file(const std::string &host, std::string_view contents, unsigned mode);
// Writes `contents` to `host` as one step, aside and renamed into place: a
// reader sees the old file or all of the new. False with errno.
bool write_whole(const std::string &host, std::string_view contents);
bool read_file(const std::string &host, std::string &out);
std::string read_file(const std::string &host);  // "" when unreadable
void remove_tree(const std::string &host);
std::string parent_of(const std::string &path);
// A phone path from one of the library's path formats (src/uapi), so that the
// sim spells it as the library does.
[[gnu::format(printf, 1, 2)]] std::string phone_path(const char *format, ...);

}  // namespace tovansim::detail
