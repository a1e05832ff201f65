// Model drivers attached by profiles.
#include "files.h"
#include "state.h"

namespace tovansim::detail {

void attach_net_driver(State &, const std::string &path, const std::string &)
{
    fatal("the model network driver is not built into this sim (" + path + ")");
}

std::string lay_out_leds(const std::string &line, const std::string &)
{
    return "LEDs are not described by profiles yet: " + line;
}

}  // namespace tovansim::detail
