/*
 * Asks the library each capability question in a fixed table and prints one row for each answer.
 * The single `caps` command walks the table in order, stores every result under the function's own
 * name and carries on after a failure.
 */
#include <cstdio>

#include "tovan/tovan.h"
#include "tovanctl.h"

namespace tovanctl {

namespace {

struct Query {
    const char *name;
    LibFn<int(uint32_t *)> fn;
};

// Rows are printed in this order. A new entry needs the signature held in Query: one uint32_t
// output and 0 for success.
const Query kQueries[] = {
    {TOVANCTL_FN(Cap_ButtonModuleSlave)},
    {TOVANCTL_FN(Cap_ButtonModule)},
    {TOVANCTL_FN(Cap_Ethernet)},
    {TOVANCTL_FN(Cap_USBHost)},
    {TOVANCTL_FN(Cap_ChsCharger)},
    {TOVANCTL_FN(Cap_PowerStat)},
    {TOVANCTL_FN(Cap_Audio)},
    {TOVANCTL_FN(Cap_HandsetAmp)},
    {TOVANCTL_FN(Cap_Headset)},
    {TOVANCTL_FN(Cap_Hookswitch)},
    {TOVANCTL_FN(Cap_WiFi)},
    {TOVANCTL_FN(Cap_Bluetooth)},
    {TOVANCTL_FN(Cap_NFC)},
    {TOVANCTL_FN(Cap_Display)},
    {TOVANCTL_FN(Cap_numDisplay)},
    {TOVANCTL_FN(Cap_Backlight)},
    {TOVANCTL_FN(Cap_Contrast)},
    {TOVANCTL_FN(Cap_ButtonModulePowerEnable)},
    {TOVANCTL_FN(Cap_ButtonModulePowerCtrl)},
    {TOVANCTL_FN(Cap_HandsetType)},
    {TOVANCTL_FN(Cap_TDM)},
    {TOVANCTL_FN(Cap_USB)},
    {TOVANCTL_FN(Cap_numUSBLimitGPIO)},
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
            // The longest name, Cap_ButtonModulePowerEnable, has 27 characters and fits the
            // 28-wide column. With a space and at most 10 digits a row takes 39 characters, well
            // within 64.
            char row[64];
            if (ok) {
                out.data[q.name] = answer;
                snprintf(row, sizeof row, "%-28s %u", q.name, answer);
            } else {
                // One failed query marks the whole command as failed. The null keeps the key in
                // the data, so a failure can be told from an answer of 0.
                out.failed = true;
                out.data[q.name] = nullptr;
                snprintf(row, sizeof row, "%-28s failed", q.name);
            }
            out.line(row);
        }
      };
    });
}

}  // namespace tovanctl
