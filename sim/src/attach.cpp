// Model drivers attached by profiles.
#include "files.h"
#include "tovansim/leds.h"
#include "tovansim/net_driver.h"
#include "state.h"

namespace tovansim::detail {

// The switch state lives in the state directory, so that every program run
// on the phone sees the same switch.
void attach_net_driver(State &s, const std::string &path, const std::string &root)
{
    NetDriver driver(root + "/.sim/net-driver");
    s.devices[path] = {driver.handler(), driver.record_size()};
}

std::string lay_out_leds(const std::string &line, const std::string &root)
{
    return lay_out_led_line(line, root);
}

}  // namespace tovansim::detail
