#include <string>

#include "call.h"
#include "tovan/media.h"
#include "tovanctl.h"

namespace tovanctl {

void add_media(CLI::App &app, Output &out)
{
    auto *media = app.add_subcommand("media", "audio hardware: handset type, TDM interfaces, handset amplifier, "
                                              "and the audio and DSP entry points that do nothing");
    media->require_subcommand(1, 0);  // several, in order
    media->footer(std::string("capable: 1 wireless handset, 0 corded. tdmifmask: bit 0 TDM 5f00000, bit 1 "
                              "6000000, bit 2 6600000. Amplifier state: 0 off, 1 on. The microphone, "
                              "loudspeaker and DSP entry points are not implemented and fail. ") +
                  kNumberRule);
    add_call(*media, out, TOVANCTL_FN(Cap_HandsetType), "capable");
    add_call(*media, out, TOVANCTL_FN(Cap_TDM), "tdmifmask");
    add_call(*media, out, TOVANCTL_FN(Media_GetHandsetAmpState), "state");
    add_call(*media, out, TOVANCTL_FN(Media_SetHandsetAmpState), "state");
    add_call(*media, out, TOVANCTL_FN(GpioSetMicHandsetEnable));
    add_call(*media, out, TOVANCTL_FN(GpioSetMicHeadsetEnable));
    add_call(*media, out, TOVANCTL_FN(GpioSetLSAmplifier));
    add_call(*media, out, TOVANCTL_FN(libSharcInit));
    add_command(*media, out, command_name("libSharcTerm"), "libSharcTerm(), which returns nothing", {},
                [](const Words &) -> Call { return [] { LIBTOVAN(libSharcTerm)(); }; })
        ->alias("libSharcTerm");
    add_call(*media, out, TOVANCTL_FN(libSharcGetRegister));
    add_call(*media, out, TOVANCTL_FN(libSharcSetRegister));
    add_call(*media, out, TOVANCTL_FN(libSharcSetRedLed));
    add_call(*media, out, TOVANCTL_FN(libSharcSetBlueLed));
    add_call(*media, out, TOVANCTL_FN(libSharcConfig));
    add_call(*media, out, TOVANCTL_FN(libSharcMicCal));
    add_call(*media, out, TOVANCTL_FN(libSharcKelvorBandwidth));
    add_call(*media, out, TOVANCTL_FN(libSharcKelvorAvtiveInputs));
    add_call(*media, out, TOVANCTL_FN(libSharcKelvorVolume));
    add_call(*media, out, TOVANCTL_FN(libSharcRegisterCallback));
    add_call(*media, out, TOVANCTL_FN(libSharcRegisterEvent));
}

}  // namespace tovanctl
