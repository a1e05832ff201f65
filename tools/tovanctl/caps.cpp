#include <cstdio>

#include "tovan/capability.h"
#include "tovanctl.h"

namespace tovanctl {

namespace {

struct Query {
    const char *name;
    int (*fn)(uint32_t *);
};

const Query kQueries[] = {
    {"Cap_ButtonModuleSlave", Cap_ButtonModuleSlave},
    {"Cap_ButtonModule", Cap_ButtonModule},
    {"Cap_Ethernet", Cap_Ethernet},
    {"Cap_USBHost", Cap_USBHost},
    {"Cap_ChsCharger", Cap_ChsCharger},
    {"Cap_PowerStat", Cap_PowerStat},
    {"Cap_Audio", Cap_Audio},
    {"Cap_HandsetAmp", Cap_HandsetAmp},
    {"Cap_Headset", Cap_Headset},
    {"Cap_Hookswitch", Cap_Hookswitch},
    {"Cap_WiFi", Cap_WiFi},
    {"Cap_Bluetooth", Cap_Bluetooth},
    {"Cap_NFC", Cap_NFC},
    {"Cap_Display", Cap_Display},
    {"Cap_numDisplay", Cap_numDisplay},
};

}  // namespace

void add_caps(CLI::App &app, Output &out)
{
    add_command(app, out, "caps", "every capability answer of this phone", {}, [&out](const Words &) -> Call {
      return [&out] {
        // A query that fails is shown as such; the others still answer.
        for (const Query &q : kQueries) {
            uint32_t answer = 0;
            bool ok = q.fn(&answer) == 0;
            char row[64];
            if (ok) {
                out.data[q.name] = answer;
                snprintf(row, sizeof row, "%-22s %u", q.name, answer);
            } else {
                out.failed = true;
                out.data[q.name] = nullptr;
                snprintf(row, sizeof row, "%-22s failed", q.name);
            }
            out.line(row);
        }
      };
    });
}

}  // namespace tovanctl
