// libFuzzer target of the input devices' records: the first byte picks the
// device, the rest is what its driver delivers. Keypad events are read one
// record at a time until the input ends; a HID read takes whole records of
// one read and leaves a trailing part.
#include <linux/input.h>

#include <cstdint>
#include <cstdlib>
#include <memory>

#include "core/init.h"
#include "phone_input.h"
#include "tovan/keypad.h"
#include "tovan/usbhid.h"

namespace {

void check(bool holds)
{
    if (!holds) abort();
}

void keypad(const uint8_t *data, size_t size)
{
    fuzz::Serving serving(data, size);
    static bool opened = (drvKEYPAD_init(), true);
    (void)opened;
    // Exactly the three bytes of a key record, so that AddressSanitizer sees one more.
    auto key = std::make_unique<unsigned char[]>(3);
    for (size_t records = 0; KeypadRead(key.get(), 3) == 0; ++records) {
        check(records < size / sizeof(input_event));  // each key took a whole event
        check(key[0] == 'k' || key[0] == 'h' || key[0] == 's');
    }
}

void hid(const uint8_t *data, size_t size)
{
    constexpr size_t kEvents = 64, kRecord = 8;  // the caller's array, and the kernel's record
    fuzz::Serving serving(data, size);
    static bool opened = (UsbhidInit(), true);
    (void)opened;
    auto events = std::make_unique<UsbhidEvent[]>(kEvents);
    unsigned count = 1000;
    check(UsbhidRead(events.get(), &count) == 0);
    size_t read = size < kEvents * kRecord ? size : kEvents * kRecord;
    check(count == read / kRecord);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0) return 0;
    (data[0] % 2 == 0 ? keypad : hid)(data + 1, size - 1);
    return 0;
}
