// Running a scenario beside a program on a virtual phone.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "scenario.h"

namespace tovansim::scenario {

// The program's output (standard output and error together), line by line,
// as a reader of its pipe hands it over; and how the program ended.
class Output {
public:
    void add(const char *bytes, size_t count);
    // The program is gone: `how` as "exit status 3" or "signal 9".
    void end(const std::string &how);

    std::mutex mu;
    std::condition_variable changed;
    std::vector<std::string> lines;  // whole lines, without the newline
    bool ended = false;
    std::string how;

private:
    std::string partial_;
};

// The start of deliver()'s answer when the input reached no program: the
// kernel would drop it, so the runner sends it again until one reads.
inline constexpr const char *kNobodyReads = "no program reads ";

// The input steps as control lines for deliver(): a line per delivery.
std::vector<std::string> control_lines(const Step &step);
// Delivers one control line to the phone live in this process, through the
// same entry points as tovanctl (so each is a record of the trace); "" or
// why it was not delivered.
std::string deliver(const std::string &line);

// What a run needs from around it.
struct Session {
    std::string state;      // the phone's state directory
    std::string profile;    // the phone's profile, for {profile} in image paths
    std::string artifacts;  // where saved, actual and diff images go
    bool virtual_time = false;  // delays cost nothing
    Output *output = nullptr;
    // Sends a control line to the phone; "" or why not.
    std::function<std::string(const std::string &)> control;
};

struct Outcome {
    enum Result { Passed, Failed, TimedOut } result = Passed;
    std::string message;             // the step that failed, what was expected and seen
    std::vector<std::string> steps;  // a line per step run
    double seconds = 0;
};

class Runner {
public:
    Runner(const Scenario &scenario, Session &session);
    // The preconditions at the head of the steps, before the program starts.
    void preconditions();
    // Whether every step so far passed.
    bool passing() const { return out_.result == Outcome::Passed; }
    // The rest, while the program runs; the outcome of the whole scenario.
    Outcome rest();

private:
    enum class Wait { Held, Expired, TimedOut, Ended, FailLog };
    bool run(const Step &step, size_t index);
    Wait wait(const Step &step, const std::function<bool()> &holds);
    bool fail(const Step &step, const std::string &what);
    bool check_fail_logs();
    std::string where(const Step &step) const;
    std::string image_path(const std::string &path, bool in_artifacts) const;
    bool screenshot(const Step &step, size_t index);

    const Scenario &sc_;
    Session &s_;
    Outcome out_;
    size_t next_ = 0;    // the next step
    size_t cursor_ = 0;  // the first output line a log step looks at
    std::vector<std::pair<const Step *, size_t>> fail_logs_;  // each with the first line it looks at
    std::chrono::steady_clock::time_point start_;
    std::chrono::steady_clock::duration skipped_{0};  // virtual delays
};

}  // namespace tovansim::scenario
