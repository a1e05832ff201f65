// libFuzzer target of every reader of a driver's attribute, device-tree
// property or status file: each file the library opens holds the input, as
// a malformed value from a driver would, and every reader takes it in turn.
// None may read or write outside its buffers or the caller's out-value.
#include <cstdint>
#include <cstdlib>

#include "phone_input.h"
#include "tovan/tovan.h"

namespace {

int peripheral_status(uint32_t *status) { return Usb_Port_Get_Peripheral_Status(0, status); }
int second_brightness(uint32_t *brightness) { return Backlight_GetRawBrightness_n(1, brightness); }
int debounce_delay(uint32_t *delay) { return KeypadGetDebounceDelay(delay); }
int poe_class(uint32_t *selection)
{
    uint32_t poe;
    return GpioPoePowerClassDetectRaw(selection, &poe);
}
int phone_power(uint32_t *capacity)
{
    uint32_t figures[4];  // three consumption figures and the capacity
    int rc = get_phone_power(figures);
    *capacity = figures[3];
    return rc;
}
int serial_priority(uint32_t *policy)
{
    int32_t priority;
    return BM_GetSerialPriority(reinterpret_cast<int32_t *>(policy), &priority);
}

int (*const kOutReaders[])(uint32_t *) = {
    Hook_GetEhsState, Media_GetHandsetAmpState, Chs_Charger_Get_State, phone_power,
    Power_PoeSelectionHasChanged, Backlight_GetRawBrightness, BM_GetRequest, BM_GetGrant, BM_GetLsync,
    BM_GetLsyncClock, BM_GetPowerEnable, BM_GetPowerCtrl, BM_CheckPowerFault, BMslave_GetDriverMode,
    BMslave_GetDownstreamRequest, BMslave_GetUpstreamRequest, BMslave_GetUpstreamGrant, BMslave_GetGrantEnable,
    BMslave_GetLsync, Usb_HadPowerFault, peripheral_status, second_brightness, debounce_delay, poe_class,
    serial_priority,
    // The capabilities that read the phone (some keep their first answer).
    Cap_Backlight, Cap_ButtonModulePowerEnable, Cap_ButtonModulePowerCtrl, Cap_ButtonModuleSlave,
    Cap_ButtonModule, Cap_Ethernet, Cap_USBHost, Cap_ChsCharger, Cap_PowerStat, Cap_Audio, Cap_HandsetAmp,
    Cap_Headset, Cap_Hookswitch, Cap_WiFi, Cap_Bluetooth, Cap_NFC, Cap_Display, Cap_numDisplay, Cap_Contrast,
    Cap_HandsetType, Cap_TDM, Cap_USB, Cap_numUSBLimitGPIO};

int (*const kReaders[])(void) = {Hook_GetState, GpioGetLcdBacklight, GpioPowerTypeDetect, GpioPoePowerClassDetect,
                                 get_power_source};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::Serving serving(data, size);
    for (auto *reader : kOutReaders) {
        uint32_t value;
        reader(&value);
    }
    for (auto *reader : kReaders) reader();
    return 0;
}
