// The state of a stateful model, and its text form.
//
// A model keeps its state in memory, or in a host file of the phone's state
// directory, so that every program run on one phone shares it. Each access
// is one step: under the model's lock and, for a file, an exclusive file lock
// held from reading the state to writing it back (only when it changed).
//
// The text form is one line per field, "KEY N N ...", after a header line
// naming the kind and version of the state; collections are one line per
// element under one key. A file of another kind, or an empty one, reads as
// the defaults; a line a reader does not know is passed over, a missing one
// leaves the field at its default.
#pragma once

#include <sys/file.h>

#include <cerrno>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <type_traits>
#include <vector>

#include "real.h"

namespace tovansim {

// Writes fields: `w("key", value)` for a number or an array of numbers.
struct TextWriter {
    explicit TextWriter(const char *header) { out << header << '\n'; }
    std::ostringstream out;
    std::string prefix;  // put in front of every key
    template <class T>
    void operator()(const char *key, const T &value)
    {
        out << prefix << key;
        put(value);
        out << '\n';
    }
    template <class T>
    void put(const T &value)
    {
        if constexpr (std::is_integral_v<T>) {
            out << ' ' << static_cast<unsigned long long>(value);
        } else {
            for (const auto &v : value) put(v);
        }
    }
    // One line per element of `rows`; `fields(row, f)` (found by ADL) names
    // an element's numbers in order.
    template <class T>
    void rows(const char *key, const std::vector<T> &rows)
    {
        for (T row : rows) {
            out << key;
            fields(row, [&](auto &v) { put(v); });
            out << '\n';
        }
    }
    std::string text() const { return out.str(); }
};

// Reads what a TextWriter wrote, field by field, in the same calls.
struct TextReader {
    // `valid` is false (and every field keeps its default) for a text of
    // another header.
    TextReader(const std::string &text, const char *header)
    {
        std::istringstream in(text);
        std::string line;
        valid = std::getline(in, line) && line == header;
        if (!valid) return;
        while (std::getline(in, line)) {
            std::istringstream words(line);
            std::string key;
            words >> key;
            std::vector<unsigned long long> numbers;
            unsigned long long n;
            while (words >> n) numbers.push_back(n);
            lines.emplace(key, std::move(numbers));
        }
    }
    bool valid;
    std::multimap<std::string, std::vector<unsigned long long>> lines;
    std::string prefix;
    template <class T>
    void operator()(const char *key, T &value)
    {
        auto it = lines.find(prefix + key);
        if (it == lines.end()) return;
        size_t i = 0;
        take(value, it->second, i);
    }
    template <class T>
    static void take(T &value, const std::vector<unsigned long long> &numbers, size_t &i)
    {
        if constexpr (std::is_integral_v<T>) {
            if (i < numbers.size()) value = static_cast<T>(numbers[i++]);
        } else {
            for (auto &v : value) take(v, numbers, i);
        }
    }
    template <class T>
    void rows(const char *key, std::vector<T> &rows)
    {
        rows.clear();
        auto [first, last] = lines.equal_range(key);
        for (auto it = first; it != last; ++it) {
            T row;
            size_t i = 0;
            fields(row, [&](auto &v) { take(v, it->second, i); });
            rows.push_back(row);
        }
    }
    // The raw numbers of every line of `key`.
    std::vector<std::vector<unsigned long long>> all(const char *key) const
    {
        std::vector<std::vector<unsigned long long>> out;
        auto [first, last] = lines.equal_range(key);
        for (auto it = first; it != last; ++it) out.push_back(it->second);
        return out;
    }
};

// Thrown by ModelState::with when the state file cannot be opened.
struct ModelStateUnavailable {
    int error;
};

template <class T>
class ModelState {
public:
    using Encode = std::string (*)(const T &);
    using Decode = T (*)(const std::string &);

    ModelState(Encode encode, Decode decode) : encode_(encode), decode_(decode) {}
    ModelState(std::string file, Encode encode, Decode decode)
        : file_(std::move(file)), encode_(encode), decode_(decode) {}

    // Runs f(T &) on the state as one step and returns what f returns.
    template <class F>
    auto with(F &&f)
    {
        std::lock_guard lock(mu_);
        if (file_.empty()) return f(memory_);
        // The sim's own file access goes past the interposers.
        int fd = real::open(file_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
        if (fd < 0) throw ModelStateUnavailable{errno};
        flock(fd, LOCK_EX);
        std::string before;
        char buf[4096];
        ssize_t n;
        while ((n = real::read(fd, buf, sizeof buf)) > 0) before.append(buf, static_cast<size_t>(n));
        T state = decode_(before);
        struct Save {
            ModelState &self;
            int fd;
            T &state;
            const std::string &before;
            ~Save()
            {
                std::string after = self.encode_(state);
                if (after != before && real::ftruncate(fd, 0) == 0)
                    (void)real::pwrite(fd, after.data(), after.size(), 0);
                flock(fd, LOCK_UN);
                real::close(fd);
            }
        } save{*this, fd, state, before};
        return f(state);
    }

private:
    std::mutex mu_;
    T memory_{};
    std::string file_;  // empty: in memory
    Encode encode_;
    Decode decode_;
};

}  // namespace tovansim
