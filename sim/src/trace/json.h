// A JSON string as the trace's records hold it, byte for byte what
// nlohmann::json's dump() gives (no ASCII escaping, bad UTF-8 replaced),
// without building a json value for the common, plain ASCII case.
#pragma once

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace tovansim::trace_json {

inline void quoted(std::string &out, std::string_view text)
{
    for (unsigned char c : text)
        if (c >= 0x80) {
            out += nlohmann::json(text).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
            return;
        }
    static const char digits[] = "0123456789abcdef";
    out += '"';
    for (unsigned char c : text) {
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            if (c < 0x20) {
                out += "\\u00";
                out += digits[c >> 4];
                out += digits[c & 15];
            } else {
                out += static_cast<char>(c);
            }
        }
    }
    out += '"';
}

}  // namespace tovansim::trace_json
