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
    static const char digits[] = "0123456789abcdef";
    size_t begin = out.size();
    out += '"';
    size_t plain = 0;  // the start of a run that needs no escape, appended whole
    for (size_t i = 0; i < text.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        if (c >= 0x80) {  // UTF-8, checked and mended as the library does it
            out.resize(begin);
            out += nlohmann::json(text).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
            return;
        }
        if (c >= 0x20 && c != '"' && c != '\\') continue;
        out.append(text.data() + plain, i - plain);
        plain = i + 1;
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default: {
            char escape[] = {'\\', 'u', '0', '0', digits[c >> 4], digits[c & 15]};
            out.append(escape, sizeof escape);
        }
        }
    }
    out.append(text.data() + plain, text.size() - plain);
    out += '"';
}

}  // namespace tovansim::trace_json
