// The trace's records as people and tools read them: shared by tovan-sim
// --trace - and tovanctl trace, so both print the same line for the same
// record; and the export to Chrome's trace-event JSON.
#include "tovansim/trace.h"

#include <algorithm>
#include <cinttypes>
#include <climits>
#include <cstdio>
#include <ctime>
#include <set>

namespace tovansim {

namespace {

std::string c_string(const std::string &text)
{
    std::string out = "\"";
    for (char c : text) {
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\t': out += "\\t"; break;
        case '\r': out += "\\r"; break;
        default: out += c;
        }
    }
    return out + "\"";
}

std::string field(const nlohmann::json &r, const char *name)
{
    auto it = r.find(name);
    return it != r.end() && it->is_string() ? it->get<std::string>() : std::string();
}

std::string clock_text(const nlohmann::json &r)
{
    auto it = r.find("clock");
    if (it == r.end() || !it->is_number()) return "?";
    int64_t ns = it->get<int64_t>();
    time_t seconds = static_cast<time_t>(ns / 1000000000);
    struct tm tm;
    gmtime_r(&seconds, &tm);
    char text[32];
    snprintf(text, sizeof text, "%02d:%02d:%02d.%06" PRId64, tm.tm_hour, tm.tm_min, tm.tm_sec,
             ns % 1000000000 / 1000);
    return text;
}

// An ioctl's record by its fields: {port=2, pvid=10}.
std::string fields_text(const nlohmann::json &fields)
{
    std::string out = "{";
    for (auto it = fields.begin(); it != fields.end(); ++it) {
        if (it != fields.begin()) out += ", ";
        out += it.key() + "=" + (it->is_string() ? c_string(it->get<std::string>()) : it->dump());
    }
    return out + "}";
}

// How long a span took, as strace -T shows it: <0.000120>.
std::string duration_text(const nlohmann::json &r)
{
    auto start = r.find("start"), end = r.find("host");
    if (start == r.end() || end == r.end() || !start->is_number() || !end->is_number()) return "";
    int64_t ns = end->get<int64_t>() - start->get<int64_t>();
    char text[40];
    snprintf(text, sizeof text, " <%" PRId64 ".%06" PRId64 ">", ns / 1000000000, ns % 1000000000 / 1000);
    return text;
}

// The bytes of a record: quoted text, or hex; "..." where more went.
std::string bytes_text(const nlohmann::json &r)
{
    std::string shown;
    if (r.contains("text")) shown = c_string(field(r, "text"));
    else if (r.contains("hex")) shown = "<" + field(r, "hex") + ">";
    else return "";
    if (r.contains("size")) shown += "...";
    return shown;
}

}  // namespace

std::string trace_line(const nlohmann::json &r)
{
    std::string line = clock_text(r) + " " + std::to_string(r.value("pid", 0)) + "/" +
                       std::to_string(r.value("tid", 0)) + " ";
    std::string kind = field(r, "kind");
    if (kind == "log") return line + "log " + c_string(field(r, "text"));
    std::vector<std::string> parts;
    std::string path = field(r, "path");
    if (r.contains("fd")) parts.push_back(std::to_string(r.value("fd", -1)) + "<" + path + ">");
    else if (!path.empty() || kind == "platform") parts.push_back(c_string(path));
    std::string args = field(r, "args");
    // A decoded record stands for its bytes.
    auto fields = r.find("fields");
    bool decoded = fields != r.end() && fields->is_object();
    if (decoded) args += (args.empty() ? "" : " ") + fields_text(*fields);
    if (!args.empty()) parts.push_back(args);
    if (std::string bytes = bytes_text(r); !bytes.empty() && !decoded) parts.push_back(bytes);
    line += (kind == "control" || kind == "fault" ? kind + " " : "") + field(r, "call") + "(";
    for (size_t i = 0; i < parts.size(); ++i) line += (i ? ", " : "") + parts[i];
    line += ")";
    auto result = r.find("result");
    if (result == r.end()) return line;  // a control, before it acted
    line += " = ";
    if (result->is_number_integer()) {
        int64_t value = result->get<int64_t>();
        // A mapping's address reads as one.
        if (field(r, "call") == "mmap" && value != -1) {
            char hex[32];
            snprintf(hex, sizeof hex, "0x%" PRIx64, static_cast<uint64_t>(value));
            line += hex;
        } else {
            line += std::to_string(value);
        }
    } else {
        line += "?";
    }
    if (std::string error = field(r, "errno"); !error.empty()) line += " " + error;
    return line + duration_text(r);
}

bool trace_matches(const nlohmann::json &r, const std::string &filter)
{
    if (filter.empty()) return true;
    if (filter[0] == '/') {
        std::string path = field(r, "path");
        if (filter.size() > 1 && filter.back() == '/')
            return path.starts_with(filter);
        return path == filter || (path.starts_with(filter) && path[filter.size()] == '/');
    }
    return field(r, "call") == filter || field(r, "kind") == filter;
}

namespace {

// Chrome's trace-event JSON, the format Perfetto's UI and chrome://tracing
// open: {"traceEvents":[...]}, times in microseconds.

// Microseconds from the trace's first moment.
double micros(int64_t ns) { return static_cast<double>(ns) / 1e3; }

int64_t number(const nlohmann::json &r, const char *name, int64_t otherwise = 0)
{
    auto it = r.find(name);
    return it != r.end() && it->is_number_integer() ? it->get<int64_t>() : otherwise;
}

}  // namespace

ChromeTrace::ChromeTrace(FILE *out) : out_(out) {}

void ChromeTrace::add(const nlohmann::json &record) { records_.push_back(record); }

void ChromeTrace::finish()
{
    // Times count from the first moment of the trace: a span written late
    // may have begun before the first record.
    int64_t first = INT64_MAX;
    for (const auto &r : records_) {
        int64_t host = number(r, "host");
        first = std::min(first, number(r, "start", host));
    }
    fputs("{\"displayTimeUnit\":\"ns\",\"traceEvents\":[\n", out_);
    std::set<std::pair<int64_t, int64_t>> threads;
    const char *comma = "";
    // Each event's args are its record as kept: names and texts are the
    // record's own JSON, so the event needs no json value of its own.
    auto emit = [&](const std::string &name, const char *phase, int64_t pid, int64_t tid, const std::string &times,
                    const std::string &args) {
        fprintf(out_, "%s{\"name\":%s,\"ph\":\"%s\",%s,\"pid\":%" PRId64 ",\"tid\":%" PRId64 ",\"args\":%s}", comma,
                name.c_str(), phase, times.c_str(), pid, tid, args.c_str());
        comma = ",\n";
    };
    auto dump = [](const nlohmann::json &j) { return j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace); };
    char times[96];
    for (const auto &r : records_) {
        int64_t pid = number(r, "pid"), tid = number(r, "tid"), host = number(r, "host");
        threads.insert({pid, tid});
        std::string kind = field(r, "kind"), call = field(r, "call");
        // An ioctl is known by its request, a control and a fault by their kind.
        std::string name = call == "ioctl" && !field(r, "args").empty() ? field(r, "args")
                           : kind == "control" || kind == "fault"   ? kind + " " + call
                                                                     : call;
        const char *phase = "i";
        if (auto start = r.find("start"); start != r.end() && start->is_number_integer()) {
            phase = "X";
            snprintf(times, sizeof times, "\"cat\":%s,\"ts\":%.3f,\"dur\":%.3f", dump(kind).c_str(),
                     micros(start->get<int64_t>() - first), micros(std::max<int64_t>(0, host - start->get<int64_t>())));
        } else {
            snprintf(times, sizeof times, "\"cat\":%s,\"s\":\"t\",\"ts\":%.3f", dump(kind).c_str(), micros(host - first));
        }
        emit(dump(name), phase, pid, tid, times, dump(r));
    }
    // Each thread's track is named by its ids; its process by its pid.
    std::set<int64_t> processes;
    for (auto [pid, tid] : threads) {
        if (processes.insert(pid).second)
            emit("\"process_name\"", "M", pid, pid, "\"ts\":0", "{\"name\":\"pid " + std::to_string(pid) + "\"}");
        emit("\"thread_name\"", "M", pid, tid, "\"ts\":0", "{\"name\":\"tid " + std::to_string(tid) + "\"}");
    }
    fputs("\n]}\n", out_);
    records_.clear();
}

}  // namespace tovansim
