// The regular expressions of log and command steps: POSIX extended ones, as
// grep -E takes them, searched for anywhere in a line.
#pragma once

#include <regex.h>

#include <string>

namespace tovansim::scenario {

class Pattern {
public:
    explicit Pattern(const std::string &text)
    {
        int rc = regcomp(&re_, text.c_str(), REG_EXTENDED | REG_NOSUB);
        if (rc != 0) {
            char why[128];
            regerror(rc, &re_, why, sizeof why);
            error_ = why;
        }
    }
    ~Pattern()
    {
        if (error_.empty()) regfree(&re_);
    }
    Pattern(const Pattern &) = delete;
    Pattern &operator=(const Pattern &) = delete;

    // Why the text is no regular expression, or "".
    const std::string &error() const { return error_; }
    bool found_in(const std::string &line) const { return error_.empty() && regexec(&re_, line.c_str(), 0, nullptr, 0) == 0; }

private:
    regex_t re_{};
    std::string error_;
};

}  // namespace tovansim::scenario
