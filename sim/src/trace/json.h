// A JSON string as the trace's records hold it, byte for byte what
// nlohmann::json's dump() gives, without building a json value: for text
// of ASCII only (false, and nothing appended, for any other).
#pragma once

#include <string>
#include <string_view>

namespace tovansim::trace_json {

inline bool quoted_ascii(std::string &out, std::string_view text)
{
    static const char digits[] = "0123456789abcdef";
    size_t begin = out.size();
    out += '"';
    size_t plain = 0;  // the start of a run that needs no escape, appended whole
    for (size_t i = 0; i < text.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        if (c >= 0x80) {
            out.resize(begin);
            return false;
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
    return true;
}

}  // namespace tovansim::trace_json
