#include "tovanctl.h"

namespace tovanctl {

void add_switch(CLI::App &, Output &) {}

}  // namespace tovanctl
