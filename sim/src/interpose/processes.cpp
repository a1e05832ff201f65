// The platform's command runner as the virtual phone serves it: commands are
// recorded and answered with scripted exit statuses, never run.
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <string>

#include <rivevive_vovid.h>

#include "real.h"
#include "state.h"

using namespace tovansim;
using namespace tovansim::detail;

extern "C" {

int exec_command(const char *format, ...)
{
    char line[4096];
    va_list ap;
    va_start(ap, format);
    int n = vsnprintf(line, sizeof line, format, ap);
    va_end(ap);
    if (n < 0 || static_cast<size_t>(n) >= sizeof line) return -1;
    Entry e;
    if (e.nested()) return -1;
    State &s = e.s;
    if (s.root.empty()) {
        diagnose("command", line);
        return -1;
    }
    if (s.records.keep) s.records.commands.emplace_back(line);
    hold_call(s, e.lock, "exec_command");
    if (s.session) {
        // What the phone's user reads back: the command file of the state directory.
        std::string entry = std::string(line) + "\n";
        int fd = real::open((s.root + "/.sim/commands").c_str(),
                            O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
        if (fd >= 0) {
            real::write(fd, entry.data(), entry.size());
            real::close(fd);
        }
    }
    for (auto it = s.command_statuses.rbegin(); it != s.command_statuses.rend(); ++it)
        if (std::string_view(line).starts_with(it->first)) return it->second;
    return 0;
}

}  // extern "C"
