/*
 * Looks up a phone model by the first word of a profile line through a fixed table of pointers,
 * and splits such lines into words for whoever parses them.
 */
#include "models/registry.h"

#include <sstream>

namespace tovansim::detail {

// A namespace-scope const is local to its file by default, so extern is what lets these names
// refer to definitions elsewhere.
extern const Model kDeviceModel, kStreamModel, kNetDriverModel, kLedsModel, kLedModel, kFramebufferModel;
extern const Model kKeypadModel, kKeysModel, kKeyRepeatModel, kHiddevModel, kByteStreamModel, kCellsModel;
extern const Model kLedLookModel, kLedColourModel;

namespace {
const Model *const kModels[] = {&kDeviceModel, &kStreamModel, &kNetDriverModel, &kLedsModel,
                                &kLedModel, &kFramebufferModel, &kKeypadModel, &kKeysModel, &kKeyRepeatModel, &kHiddevModel,
                                &kByteStreamModel, &kCellsModel, &kLedLookModel, &kLedColourModel};
}  // namespace

const Model *find_model(std::string_view verb)
{
    // Exact, case-sensitive match; if two models shared a verb, the earlier entry in the table
    // would win.
    for (const Model *m : kModels)
        if (m->verb == verb) return m;
    return nullptr;
}

std::string word(const std::string &line, size_t index)
{
    std::istringstream words(line);
    std::string w;
    // Index 0 is the line's first word: for "a b c", index 1 gives "b" and index 3 gives "".
    for (size_t i = 0; i <= index; ++i)
        if (!(words >> w)) return {};
    return w;
}

std::string rest(const std::string &line, size_t index)
{
    std::istringstream words(line);
    std::string w;
    for (size_t i = 0; i < index; ++i) words >> w;
    std::string out;
    // Skips the blanks before the remainder but keeps its inner and trailing ones; with too few
    // words the stream has already failed and out stays empty.
    std::getline(words >> std::ws, out);
    return out;
}

}  // namespace tovansim::detail
