// Subcommands made from a library function's own signature: each integer
// parameter becomes a positional argument (range-checked for its type), a
// `const uint8_t *` a MAC address, and each pointer to an integer an output
// that is printed after a successful call.
#pragma once

#include <array>
#include <memory>
#include <cstdint>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "tovanctl.h"

namespace tovanctl {

using Mac = std::array<uint8_t, 6>;
Mac parse_mac(const std::string &text, const std::string &what);
// "L2Switch_GetLinkStatus" -> "get-link-status"
std::string command_name(const std::string &function);

template <class T>
struct Arg;
template <>
struct Arg<uint32_t> {
    using Store = uint32_t;
    static constexpr bool input = true;
    static Store parse(const std::string &s, const std::string &what)
    {
        return static_cast<Store>(parse_number(s, 0, UINT32_MAX, what));
    }
    static uint32_t pass(Store &v) { return v; }
};
template <>
struct Arg<uint16_t> {
    using Store = uint16_t;
    static constexpr bool input = true;
    static Store parse(const std::string &s, const std::string &what)
    {
        return static_cast<Store>(parse_number(s, 0, UINT16_MAX, what));
    }
    static uint16_t pass(Store &v) { return v; }
};
template <>
struct Arg<int> {
    using Store = int;
    static constexpr bool input = true;
    // A signed parameter also takes a minus sign.
    static Store parse(const std::string &s, const std::string &what)
    {
        if (s.size() > 1 && s[0] == '-')
            return static_cast<Store>(-static_cast<int64_t>(parse_number(s.substr(1), 0, 0x80000000u, what)));
        return static_cast<Store>(parse_number(s, 0, INT32_MAX, what));
    }
    static int pass(Store &v) { return v; }
};
template <>
struct Arg<const char *> {
    using Store = std::string;
    static constexpr bool input = true;
    static Store parse(const std::string &s, const std::string &) { return s; }
    static const char *pass(Store &v) { return v.c_str(); }
};
template <>
struct Arg<const uint8_t *> {
    using Store = Mac;
    static constexpr bool input = true;
    static Store parse(const std::string &s, const std::string &what) { return parse_mac(s, what); }
    static const uint8_t *pass(Store &v) { return v.data(); }
};
template <class T>
struct Arg<T *> {
    using Store = T;
    static constexpr bool input = false;
    static T *pass(Store &v) { return &v; }
};

template <class A, class S>
void parse_arg(S &store, const Words &words, size_t word, const std::string &what)
{
    if constexpr (Arg<A>::input) store = Arg<A>::parse(words.at(word), what);
}

template <class A, class S>
void print_arg(Output &out, const std::string &name, const S &store)
{
    if constexpr (!Arg<A>::input) out.value(name, store);
}

// A subcommand of parent for fn, written add_call(parent, out, TOVANCTL_FN(fn),
// "name of its first parameter", ...): one name for each parameter.
template <class... A, class... Name>
void add_call(CLI::App &parent, Output &out, const char *function, LibFn<int(A...)> fn, Name... name)
{
    static_assert(sizeof...(Name) == sizeof...(A), "one name for each parameter of the function");
    const std::vector<std::string> names{name...};
    constexpr bool inputs[] = {Arg<A>::input..., false};
    std::string ins, outs;
    for (size_t i = 0; i < names.size(); ++i) {
        std::string &list = inputs[i] ? ins : outs;
        list += (list.empty() ? "" : ", ") + names[i];
    }
    std::string summary = std::string(function) + "(" + ins + ")" + (outs.empty() ? "" : " -> " + outs);
    // The inputs are the command's words, in order.
    Words params;
    std::vector<size_t> word_of(names.size());
    for (size_t i = 0; i < names.size(); ++i)
        if (inputs[i]) {
            word_of[i] = params.size();
            params.push_back(names[i]);
        }
    auto *cmd = add_command(parent, out, command_name(function), summary, params,
                            [&out, function, fn, names, word_of](const Words &words) -> Call {
        std::tuple<typename Arg<A>::Store...> values{};
        [&]<size_t... I>(std::index_sequence<I...>) {
            (parse_arg<A>(std::get<I>(values), words, word_of[I], names[I]), ...);
        }(std::index_sequence_for<A...>{});
        return [&out, function, fn, names, values]() mutable {
            [&]<size_t... I>(std::index_sequence<I...>) {
                if (!out.check(fn(Arg<A>::pass(std::get<I>(values))...), function)) return;
                (print_arg<A>(out, names[I], std::get<I>(values)), ...);
            }(std::index_sequence_for<A...>{});
        };
    });
    cmd->alias(function);
}

// A subcommand for a library getter whose result is the value itself
// (negative on failure), printed as `name`.
inline void add_value_getter(CLI::App &parent, Output &out, const char *function, LibFn<int()> fn,
                             const char *name)
{
    add_command(parent, out, command_name(function), std::string(function) + "() -> " + name, {},
                [&out, function, fn, name](const Words &) -> Call {
                    return [&out, function, fn, name] {
                        int value = fn();
                        if (value < 0 && !out.check(value, function)) return;
                        out.value(name, static_cast<uint64_t>(value));
                    };
                })
        ->alias(function);
}

}  // namespace tovanctl
