// Device-tree properties that hold 32-bit cells, as the kernel shows them
// under /proc/device-tree: each cell in big-endian byte order, so the file's
// size is four bytes a cell (a GPIO list's size tells how many GPIOs it has).
#include <cerrno>
#include <cstdlib>
#include <sstream>

#include "files.h"
#include "models/registry.h"

namespace tovansim::detail {

// "cells PATH VALUE...": one property file of the cells given, in order.
extern const Model kCellsModel = {
    "cells",
    [](const std::string &line, const std::string &root, std::string &) -> std::string {
        std::string verb = word(line, 0), path = word(line, 1);
        if (std::string e = phone_file_problem(verb, path, root); !e.empty()) return e;
        std::istringstream values(rest(line, 2));
        std::string bytes;
        for (std::string value; values >> value;) {
            char *end = nullptr;
            errno = 0;
            unsigned long cell = strtoul(value.c_str(), &end, 0);
            if (value[0] == '-' || *end != '\0' || errno != 0 || cell > 0xFFFFFFFFul)
                return "cells needs 32-bit numbers, not \"" + value + "\"";
            for (int shift = 24; shift >= 0; shift -= 8) bytes += static_cast<char>(cell >> shift & 0xFF);
        }
        write_file(root + path, bytes, 0444);
        return {};
    },
    nullptr,
};

}  // namespace tovansim::detail
