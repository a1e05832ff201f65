// The trace as Chrome's trace-event JSON, the format Perfetto's UI and
// chrome://tracing open: {"traceEvents":[...]}, times in microseconds.
#include <algorithm>
#include <climits>
#include <cstdio>
#include <set>

#include "tovansim/trace.h"

namespace tovansim {

namespace {

// Microseconds from the trace's first moment.
double micros(int64_t ns) { return static_cast<double>(ns) / 1e3; }

int64_t number(const nlohmann::json &r, const char *name, int64_t otherwise = 0)
{
    auto it = r.find(name);
    return it != r.end() && it->is_number_integer() ? it->get<int64_t>() : otherwise;
}

std::string text(const nlohmann::json &r, const char *name)
{
    auto it = r.find(name);
    return it != r.end() && it->is_string() ? it->get<std::string>() : std::string();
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
    bool comma = false;
    auto emit = [&](const nlohmann::json &event) {
        fprintf(out_, "%s%s", comma ? ",\n" : "", event.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace).c_str());
        comma = true;
    };
    for (const auto &r : records_) {
        int64_t pid = number(r, "pid"), tid = number(r, "tid"), host = number(r, "host");
        threads.insert({pid, tid});
        std::string kind = text(r, "kind"), call = text(r, "call");
        // An ioctl is known by its request, a control and a fault by their kind.
        std::string name = call == "ioctl" && !text(r, "args").empty() ? text(r, "args")
                           : kind == "control" || kind == "fault"   ? kind + " " + call
                                                                     : call;
        nlohmann::ordered_json event;
        event["name"] = name;
        event["cat"] = kind;
        event["pid"] = pid;
        event["tid"] = tid;
        nlohmann::ordered_json args;
        for (const char *key : {"path", "fd", "args", "fields", "result", "errno", "text", "hex", "size", "clock"})
            if (auto it = r.find(key); it != r.end()) args[key] = *it;
        if (auto start = r.find("start"); start != r.end() && start->is_number_integer()) {
            event["ph"] = "X";
            event["ts"] = micros(start->get<int64_t>() - first);
            event["dur"] = micros(std::max<int64_t>(0, host - start->get<int64_t>()));
        } else {
            event["ph"] = "i";
            event["s"] = "t";
            event["ts"] = micros(host - first);
        }
        event["args"] = args;
        emit(event);
    }
    // Each thread's track is named by its ids; its process by its pid.
    std::set<int64_t> processes;
    for (auto [pid, tid] : threads) {
        if (processes.insert(pid).second)
            emit({{"name", "process_name"}, {"ph", "M"}, {"ts", 0}, {"pid", pid}, {"tid", pid},
                  {"args", {{"name", "pid " + std::to_string(pid)}}}});
        emit({{"name", "thread_name"}, {"ph", "M"}, {"ts", 0}, {"pid", pid}, {"tid", tid},
              {"args", {{"name", "tid " + std::to_string(tid)}}}});
    }
    fputs("\n]}\n", out_);
    records_.clear();
}

}  // namespace tovansim
