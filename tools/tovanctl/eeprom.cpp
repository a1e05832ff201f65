/*
 * Builds the `eeprom` command group: reading and writing configuration store entries by number,
 * getters for well-known entries, and the model number. Results of the numbered and well-known
 * entry commands pass through check_read, which takes a negative result as the error code and
 * reports it. Text values are read into zeroed buffers of kValueSize bytes and printed by text.
 * The remaining commands use the shared add_call and add_value_getter.
 */
#include <cstdint>
#include <string>

#include "call.h"
#include "tovan/eeprom.h"
#include "tovanctl.h"

namespace tovanctl {

namespace {

// Room for 31 characters and the terminating zero. The upper limit for the size in `get2` is this
// same constant.
constexpr int kValueSize = 32;

// A store read's result: the value's length, or the store's negative errno
// value, which the library does not log.
bool check_read(Output &out, int result, const char *function)
{
    // Zero is a success too: an empty value has length 0.
    if (result >= 0) return true;
    out.failed = true;
    std::string error = std::string(function) + " failed, rc=" + std::to_string(result);
    out.data["error"] = error;
    // With JSON output the message is only in the data, and stderr stays quiet.
    if (!out.json) fprintf(stderr, "tovanctl: %s\n", error.c_str());
    return false;
}

void text(Output &out, const char *value)
{
    out.data["value"] = value;
    out.line(std::string("value ") + value);
}

// A getter of one well-known entry into 32 bytes, printed as `value`.
void add_fixed_getter(CLI::App &parent, Output &out, const char *function, LibFn<int(char *)> fn)
{
    add_command(parent, out, command_name(function), std::string(function) + "() -> value", {},
                [&out, function, fn](const Words &) -> Call {
                    return [&out, function, fn] {
                        // Zeroed first, so the text is empty and properly ended even if the getter
                        // succeeds without writing anything.
                        char value[kValueSize] = {};
                        if (check_read(out, fn(value), function)) text(out, value);
                    };
                })
        ->alias(function);
}

}  // namespace

void add_eeprom(CLI::App &app, Output &out)
{
    auto *eeprom = app.add_subcommand("eeprom", "EEPROM entries of the configuration store, the model number");
    eeprom->require_subcommand(1, 0);  // several, in order
    eeprom->footer(std::string("Entries are configuration store numbers; values are text of at most 31 "
                               "characters. A failed store access exits with status 1 and its rc. ") +
                   kNumberRule);
    // ModelType returns no status, so its result is printed as it is; a 0 appears as "model 0" and
    // does not count as a failure.
    add_command(*eeprom, out, "model", "ModelType() -> model (0: not identified)", {},
                [&out](const Words &) -> Call { return [&out] { out.value("model", LIBTOVAN(ModelType)()); }; })
        ->alias("ModelType");
    add_command(*eeprom, out, "get", "EepromGetEntry(entry) -> value", {"entry"}, [&out](const Words &words) -> Call {
        // Arg<int> also takes a minus sign, so a negative entry number gets past this parse and is
        // left for the library to judge.
        int entry = Arg<int>::parse(words.at(0), "entry");
        return [&out, entry] {
            char value[kValueSize] = {};
            if (check_read(out, LIBTOVAN(EepromGetEntry)(entry, value), "EepromGetEntry")) text(out, value);
        };
    })->alias("EepromGetEntry");
    add_command(*eeprom, out, "get2", "EepromGetEntry2(entry, size 1-32) -> value", {"entry", "size"},
                [&out](const Words &words) -> Call {
                    int entry = Arg<int>::parse(words.at(0), "entry");
                    // The upper bound is the size of the buffer below, so the library is not told
                    // of more room than there is: 33 is refused before any call is made.
                    int size = static_cast<int>(parse_number(words.at(1), 1, kValueSize, "size"));
                    return [&out, entry, size] {
                        char value[kValueSize] = {};
                        if (check_read(out, LIBTOVAN(EepromGetEntry2)(entry, value, size), "EepromGetEntry2"))
                            text(out, value);
                    };
                })
        ->alias("EepromGetEntry2");
    add_command(*eeprom, out, "set", "EepromSetEntry(entry, value)", {"entry", "value"},
                [&out](const Words &words) -> Call {
                    int entry = Arg<int>::parse(words.at(0), "entry");
                    // The closure holds its own string, which keeps the pointer from c_str() valid
                    // during the call.
                    std::string value = words.at(1);
                    return [&out, entry, value] {
                        // The returned bool is dropped because a successful write has nothing to
                        // print, and a failure has already been recorded by check_read.
                        check_read(out, LIBTOVAN(EepromSetEntry)(entry, value.c_str()), "EepromSetEntry");
                    };
                })
        ->alias("EepromSetEntry");
    add_command(*eeprom, out, "length", "EepromGetEntryLength(entry) -> length", {"entry"},
                [&out](const Words &words) -> Call {
                    int entry = Arg<int>::parse(words.at(0), "entry");
                    return [&out, entry] {
                        // The length comes back through this pointer, while the function's own
                        // result serves only as the status.
                        unsigned length = 0;
                        if (check_read(out, LIBTOVAN(EepromGetEntryLength)(entry, &length), "EepromGetEntryLength"))
                            out.value("length", length);
                    };
                })
        ->alias("EepromGetEntryLength");
    // The level is the return value itself. A negative one goes to Output::check, not to
    // check_read as for the entry commands.
    add_value_getter(*eeprom, out, TOVANCTL_FN(EepromBacklight_LvlA_Get), "level");
    add_call(*eeprom, out, TOVANCTL_FN(EepromInit));
    add_fixed_getter(*eeprom, out, TOVANCTL_FN(EepromGetModel));
    add_fixed_getter(*eeprom, out, TOVANCTL_FN(EepromGetHwVer));
    add_fixed_getter(*eeprom, out, TOVANCTL_FN(EepromGetGenVer));
    add_fixed_getter(*eeprom, out, TOVANCTL_FN(EepromGetPTI));
    add_fixed_getter(*eeprom, out, TOVANCTL_FN(EepromGetFactoryTestRequest));
    add_fixed_getter(*eeprom, out, TOVANCTL_FN(EepromGetTesterIPAddr));
    add_fixed_getter(*eeprom, out, TOVANCTL_FN(EepromGetTesteeIPAddr));
    add_fixed_getter(*eeprom, out, TOVANCTL_FN(EepromGetBtDevAddr));
    add_fixed_getter(*eeprom, out, TOVANCTL_FN(EepromGetTscXVec));
    add_fixed_getter(*eeprom, out, TOVANCTL_FN(EepromGetTscYVec));
    // These setters are generated by add_call, so their result is judged by Output::check, unlike
    // that of `set`.
    add_call(*eeprom, out, TOVANCTL_FN(EepromSetTscXVec), "value");
    add_call(*eeprom, out, TOVANCTL_FN(EepromSetTscYVec), "value");
}

}  // namespace tovanctl
