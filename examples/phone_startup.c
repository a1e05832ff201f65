/* What a phone application does at start-up, through the library's C
 * interface: learn the hardware, bring up the switch ports and a voice VLAN,
 * read back the links, show a call on the LEDs with the LED manager, and
 * draw the idle screen.
 *
 * Run it on the virtual phone:  tovan-sim -- phone_startup */
#include <stdint.h>
#include <stdio.h>

#include "tovan/tovan.h"

#define PORT_1 0x001u
#define PORT_2 0x002u
#define CPU_PORT 0x400u
#define VOICE_VLAN 100u

/* LED manager slots: 0 is the highest priority. */
#define SLOT_ALERT 2u
#define SLOT_CALL 5u

/* Patterns: 0 off, 1 on, 2 and up the driver's blink rhythms. */
#define PATTERN_ON LED_PATTERN_1
#define PATTERN_FLASH LED_PATTERN_3

static int failures;

static void check(int rc, const char *what)
{
    if (rc != 0) {
        printf("  %s failed\n", what);
        ++failures;
    }
}

static void show_capability(const char *name, int (*query)(uint32_t *))
{
    uint32_t answer = 0;
    if (query(&answer) == 0)
        printf("  %-22s %u\n", name, (unsigned)answer);
    else
        printf("  %-22s (no answer)\n", name);
}

/* Every LED this phone has that is lit, as the LEDs themselves report it. */
static void show_led_panel(const char *step)
{
    uint32_t led, lit = 0, present = 0;
    printf("LED panel %s:", step);
    for (led = 0; led < TOVAN_LED_COUNT; ++led) {
        uint32_t supported = 0, pattern = 0;
        if (Led_IsSupported(led, &supported) != 0 || !supported) continue;
        ++present;
        if (GetLedPattern(led, &pattern) == 0 && pattern != 0) {
            printf(" LED %u=%u", (unsigned)led, (unsigned)pattern);
            ++lit;
        }
    }
    printf("%s (%u of %u LEDs lit)\n", lit ? "" : " all off", (unsigned)lit, (unsigned)present);
}

static void bring_up_switch(void)
{
    uint32_t port, status;
    uint16_t pvid = 0;
    static const uint32_t ports[] = {PORT_1, PORT_2, CPU_PORT};

    printf("Switch bring-up\n");
    check(L2Switch_EarlyInit(1), "L2Switch_EarlyInit");
    check(L2Switch_SetLinkStatus(PORT_1 | PORT_2, 1), "L2Switch_SetLinkStatus");
    check(L2Switch_SetAutoMDIXPort(PORT_1 | PORT_2, 1), "L2Switch_SetAutoMDIXPort");
    /* The voice VLAN: tagged on the network port, untagged towards the phone. */
    check(L2Switch_VlanInit(), "L2Switch_VlanInit");
    check(L2Switch_CreateVlan(VOICE_VLAN, 0), "L2Switch_CreateVlan");
    check(L2Switch_AddVlanPort(VOICE_VLAN, PORT_1 | CPU_PORT, CPU_PORT), "L2Switch_AddVlanPort");
    check(L2Switch_SetPVID(VOICE_VLAN, CPU_PORT), "L2Switch_SetPVID");
    check(L2Switch_SetVlanMode(0, 1), "L2Switch_SetVlanMode");

    for (port = 0; port < 3; ++port) {
        if (L2Switch_GetLinkStatus(ports[port], &status) == 0)
            printf("  port 0x%03x: link status %u\n", (unsigned)ports[port], (unsigned)status);
        else
            ++failures;
    }
    if (L2Switch_GetPVID(&pvid, CPU_PORT) == 0)
        printf("  CPU port PVID %u (voice VLAN %u)\n", (unsigned)pvid, VOICE_VLAN);
    else
        ++failures;
}

/* Colour numbers of the idle screen's colour table. */
#define COLOUR_BACKGROUND 0u
#define COLOUR_TEXT 1u
#define COLOUR_ACCENT 2u

/* Screens up, backlight on, and the idle screen on the first screen. */
static void show_idle_screen(void)
{
    uint32_t screens = 0, xres = 0, yres = 0;
    int32_t w, h;

    if (Cap_numDisplay(&screens) != 0 || screens == 0) {
        printf("No screen on this phone\n");
        return;
    }
    check(LcdInit(), "LcdInit");
    if (open_framebuffer() != 0 || get_framebuffer_resolution(&xres, &yres) != 0) {
        printf("  the first screen did not open\n");
        ++failures;
        return;
    }
    w = (int32_t)xres;
    h = (int32_t)yres;
    check(setcolor(COLOUR_BACKGROUND, 0x102040), "setcolor");
    check(setcolor(COLOUR_TEXT, 0xF0F0F0), "setcolor");
    check(setcolor(COLOUR_ACCENT, 0x3080FF), "setcolor");
    check(fillrect(0, 0, w - 1, h - 1, COLOUR_BACKGROUND), "fillrect");
    check(fillrect(0, 0, w - 1, 23, COLOUR_ACCENT), "fillrect");
    check(put_string(8, 8, "Line 1: 2001", COLOUR_TEXT), "put_string");
    check(rect(4, 28, w - 5, h - 5, COLOUR_ACCENT), "rect");
    check(put_string_center(w / 2, h / 2, "Tovan desk phone", COLOUR_TEXT), "put_string_center");
    check(put_string_center(w / 2, h / 2 + 16, "Ready", COLOUR_TEXT), "put_string_center");
    printf("Idle screen drawn on the %ux%u screen\n", (unsigned)xres, (unsigned)yres);
    /* What was drawn stays on the screen; the mapping is no longer needed. */
    close_framebuffer();
}

int main(void)
{
    uint32_t ethernet = 0;

    printf("Capabilities\n");
    show_capability("Cap_Ethernet", Cap_Ethernet);
    show_capability("Cap_WiFi", Cap_WiFi);
    show_capability("Cap_Bluetooth", Cap_Bluetooth);
    show_capability("Cap_Display", Cap_Display);
    show_capability("Cap_numDisplay", Cap_numDisplay);
    show_capability("Cap_ButtonModule", Cap_ButtonModule);
    show_capability("Cap_USBHost", Cap_USBHost);
    show_capability("Cap_Audio", Cap_Audio);

    if (Cap_Ethernet(&ethernet) == 0 && ethernet)
        bring_up_switch();
    else
        printf("No Ethernet switch on this phone\n");

    show_led_panel("at start-up");
    SetLedAll(0);

    /* A call comes in: the line key flashes, and an alert of higher priority
     * lights the speaker key on top of it. */
    printf("Incoming call\n");
    check(LedMgrPattern(SLOT_CALL, LED_LA_1, PATTERN_FLASH), "LedMgrPattern");
    check(LedMgrControl(SLOT_CALL, LED_LA_1), "LedMgrControl");
    check(LedMgrPattern(SLOT_ALERT, LED_SPEAKER, PATTERN_ON), "LedMgrPattern");
    check(LedMgrControl(SLOT_ALERT, LED_SPEAKER), "LedMgrControl");
    show_led_panel("during the call");

    printf("Call answered and ended\n");
    check(LedMgrRelease(SLOT_ALERT, LED_SPEAKER), "LedMgrRelease");
    show_led_panel("after the alert");
    check(LedMgrReleaseAll(SLOT_CALL), "LedMgrReleaseAll");
    show_led_panel("after the call");

    show_idle_screen();

    printf("%s\n", failures ? "Start-up had failures" : "Start-up done");
    return failures ? 1 : 0;
}
