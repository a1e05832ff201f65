// The platform's command runner and popen as the virtual phone serves them:
// commands are recorded and answered with scripted exit statuses and
// output, never run.
#include <sys/mman.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include <rivevive_vovid.h>

#include "real.h"
#include "state.h"
#include "trace/trace.h"

using namespace tovansim;
using namespace tovansim::detail;

namespace {

// Records a command line; false when no phone is live to run it on.
bool record_command(State &s, const char *what, const char *line)
{
    if (s.root.empty()) {
        diagnose(what, line);
        return false;
    }
    if (s.records.keep) s.records.commands.emplace_back(line);
    if (s.session) {
        // What the phone's user reads back: the command file of the state directory.
        std::string entry = std::string(line) + "\n";
        int fd = real::open((s.root + "/.sim/commands").c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
        if (fd >= 0) {
            real::write(fd, entry.data(), entry.size());
            real::close(fd);
        }
    }
    return true;
}

// The stream of a command's output: a memory file holding the text, or,
// for an unreadable one, a directory, which every read refuses.
FILE *output_stream(State &s, const CommandOutput &out)
{
    int fd = out.unreadable ? real::open(s.root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)
                            : real::memfd_create("tovansim-popen", MFD_CLOEXEC);
    if (fd < 0) return nullptr;
    if (!out.unreadable) {
        size_t done = 0;
        while (done < out.text.size()) {
            ssize_t n = real::write(fd, out.text.data() + done, out.text.size() - done);
            if (n <= 0) {
                real::close(fd);
                return nullptr;
            }
            done += static_cast<size_t>(n);
        }
        real::lseek(fd, 0, SEEK_SET);
    }
    FILE *stream = real::fdopen(fd, "r");
    if (stream == nullptr) real::close(fd);
    return stream;
}

int run_command(const char *line)
{
    Entry e;
    if (e.nested()) return -1;
    State &s = e.s;
    if (!record_command(s, "command", line)) return -1;
    hold_call(s, e.lock, "exec_command");
    if (s.sweep.recording)
        if (auto hit = s.swept(std::string("command ") + line)) {
            if (hit->kind == AccessFault::Error) errno = hit->value;
            // As the platform's runner reports a command killed: 128 plus the signal.
            return hit->kind == AccessFault::Exit ? hit->value : hit->kind == AccessFault::Signal ? 128 + hit->value : -1;
        }
    for (auto it = s.command_statuses.rbegin(); it != s.command_statuses.rend(); ++it)
        if (std::string_view(line).starts_with(it->first)) return it->second;
    return 0;
}

FILE *open_command(const char *command, const char *mode)
{
    Entry e;
    if (e.nested()) return real::popen(command, mode);
    State &s = e.s;
    if (mode[0] != 'r') {
        diagnose("popen", command, "only commands that are read are served");
        errno = EINVAL;
        return nullptr;
    }
    if (!record_command(s, "popen", command)) {
        errno = EACCES;
        return nullptr;
    }
    CommandOutput out{"", "", 0, false};
    for (auto it = s.command_outputs.rbegin(); it != s.command_outputs.rend(); ++it)
        if (std::string_view(command).starts_with(it->prefix)) {
            out = *it;
            break;
        }
    int wait_status = (out.status & 0xff) << 8;  // as wait() reports a normal exit
    if (s.sweep.recording)
        if (auto hit = s.swept(std::string("popen ") + command)) {
            if (hit->kind == AccessFault::Error) out.status = -hit->value;
            else wait_status = hit->kind == AccessFault::Signal ? hit->value : (hit->value & 0xff) << 8;
        }
    if (out.status < 0) {
        errno = -out.status;
        return nullptr;
    }
    FILE *stream = output_stream(s, out);
    if (stream == nullptr) return nullptr;
    // Counted with the phone's open files until pclose.
    s.fds[fileno(stream)] = {std::string("|") + command, std::make_shared<FileNode>()};
    s.popen_statuses[stream] = wait_status;
    return stream;
}

}  // namespace

extern "C" {

int exec_command(const char *format, ...)
{
    char line[4096];
    va_list ap;
    va_start(ap, format);
    int n = vsnprintf(line, sizeof line, format, ap);
    va_end(ap);
    if (n < 0 || static_cast<size_t>(n) >= sizeof line) return -1;
    int status = run_command(line);
    if (trace::on()) [[unlikely]] trace::platform("exec_command", line, status, errno);
    return status;
}

FILE *popen(const char *command, const char *mode)
{
    FILE *stream = open_command(command, mode);
    if (trace::on()) [[unlikely]] trace::platform("popen", command, stream ? fileno(stream) : -1, errno);
    return stream;
}

int pclose(FILE *stream)
{
    Entry e;
    if (e.nested()) return real::pclose(stream);
    State &s = e.s;
    auto it = s.popen_statuses.find(stream);
    if (it == s.popen_statuses.end()) {
        e.lock.unlock();
        return real::pclose(stream);
    }
    int status = it->second;
    s.popen_statuses.erase(it);
    s.fds.erase(fileno(stream));
    real::fclose(stream);
    return status;
}

}  // extern "C"
