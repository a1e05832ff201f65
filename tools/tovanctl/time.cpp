#include <cstring>
#include <ctime>
#include <string>

#include "call.h"
#include "tovan/time_date.h"
#include "tovanctl.h"

namespace tovanctl {

namespace {

constexpr const char *kCalendar = "%Y-%m-%dT%H:%M:%S";

// "YYYY-MM-DDTHH:MM:SS", with a "Z" allowed after a UTC time; fields out of
// range are bad usage here, although the library would normalise them.
tm parse_calendar(const std::string &text, bool utc, const std::string &what)
{
    // Zeroed because the format does not name every field; strptime may leave one such as tm_isdst
    // as it was.
    tm t{};
    const char *end = strptime(text.c_str(), kCalendar, &t);
    if (end != nullptr && utc && *end == 'Z') ++end;
    // strptime accepts one-digit fields, so 2024-1-2T3:4:5 parses to its end, but its 14
    // characters fail the length test. A Z after a local time is still at end and is refused.
    if (end == nullptr || *end != '\0' || text.size() < 19)
        throw UsageError(what + ": " + text + " is not YYYY-MM-DDTHH:MM:SS" + (utc ? "[Z]" : ""));
    return t;
}

}  // namespace

void add_time(CLI::App &app, Output &out)
{
    auto *time = app.add_subcommand("time", "the system clock: set from UTC or local time, read as UTC");
    time->require_subcommand(1, 0);  // several, in order
    time->footer(std::string("Times are ISO 8601 calendar times, YYYY-MM-DDTHH:MM:SS; an offset is the minutes "
                             "local time is ahead of UTC (120 for UTC+2, -300 for UTC-5). ") +
                 kNumberRule);
    add_command(*time, out, "set", "time_SetSystemTime(utc)", {"utc"}, [&out](const Words &words) -> Call {
        tm t = parse_calendar(words.at(0), true, "utc");
        return [&out, t] { out.check(LIBTOVAN(time_SetSystemTime)(t), "time_SetSystemTime"); };
    })->alias("time_SetSystemTime");
    add_command(*time, out, "set-local", "time_SetSystemTimeFromLocalTime(local, offset)", {"local", "offset"},
                [&out](const Words &words) -> Call {
                    tm t = parse_calendar(words.at(0), false, "local");
                    int offset = Arg<int>::parse(words.at(1), "offset");
                    return [&out, t, offset] {
                        out.check(LIBTOVAN(time_SetSystemTimeFromLocalTime)(t, offset),
                                  "time_SetSystemTimeFromLocalTime");
                    };
                })
        ->alias("time_SetSystemTimeFromLocalTime");
    add_command(*time, out, "get", "time_GetSystemTime() -> time, UTC", {}, [&out](const Words &) -> Call {
        return [&out] {
            tm now{};
            if (!out.check(LIBTOVAN(time_GetSystemTime)(&now), "time_GetSystemTime")) return;
            char text[32];
            strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &now);
            out.data["time"] = text;
            out.line(std::string("time ") + text);
        };
    })->alias("time_GetSystemTime");
}

}  // namespace tovanctl
