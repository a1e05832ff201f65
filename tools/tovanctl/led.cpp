#include "tovanctl.h"

namespace tovanctl {

void add_led(CLI::App &, Output &) {}

}  // namespace tovanctl
