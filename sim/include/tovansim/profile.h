// Phone profiles: a text manifest that describes one phone model, laid out as
// the sandbox of a virtual phone. Lines (blank lines and '#' comments aside):
//
//   model TEXT               what the profile is
//   node PATH [STATUS]       a device-tree node (PATH below the tree's root)
//   file PATH [TEXT]         a file holding TEXT and a newline (empty without TEXT)
//   line PATH TEXT           one more line of a file laid out before: TEXT and a newline
//   mode OCTAL PATH          the access mode of a file laid out before
//   device PATH              an empty device file
//   stream PATH [bytes]      an event device (a socketpair per open); with
//                            "bytes" a report device (one byte stream)
//   bytestream PATH          a device of single-byte events, a named pipe; see bytestream.h
//   driver net PATH          the model network driver
//   framebuffer INDEX XRESxYRES [BPP]
//                            screen /dev/fbINDEX (0 or 1), e.g. "framebuffer 0 800x480",
//                            24 bits per pixel unless BPP (8, 16, 32) says otherwise;
//                            see framebuffer.h
//   keypad PATH [DELAY] [NAME]
//                            the keypad's input-event device, named NAME (tovan-keypad
//                            unless given), and its debounce delay attribute (DELAY ms);
//                            see keypad.h
//   keys KEY...              keys of the keypad laid out before, by the kernel's names
//                            (KEY_1, BTN_0); several lines add up
//   keyrepeat DELAY PERIOD   the keypad laid out before has autorepeat (EV_REP), its
//                            settings in ms
//   store NUMBER VALUE       a configuration store entry
//   leds all|none            every LED of the panel present (off), or none
//   led NAME absent|readonly|writeonly|PATTERN
//
// PATHs stay inside the phone: no ".." component, and the file-like lines
// name absolute phone paths outside the sim's own /.sim.
#pragma once

#include <string>

namespace tovansim {

// Lays out the phone of `manifest` in the sandbox `root`. Returns "" or what
// is wrong with the manifest, naming its line.
std::string lay_out_profile(const std::string &manifest, const std::string &root);

// The profile a phone on disk was laid out with, as root/.sim/profile keeps
// it: "profile NAME", then the manifest's text as it was then.
struct LaidOutProfile {
    std::string name;  // empty: no complete phone
    std::string text;
};
// Reads the record of `root` into `out`. Returns "" (no record is not an
// error: `out.name` is empty) or what is wrong with it.
std::string laid_out_profile(const std::string &root, LaidOutProfile &out);

struct PhoneLayout {
    enum Outcome {
        LaidOut,  // laid out now from the manifest
        Reused,   // a complete phone was there; `profile` is its record
        Refused,  // the manifest is wrong or missing; nothing is left of it
        Broken,   // root is no complete phone, and was left as it is
        Failed,   // the system failed (cannot lock root)
    } outcome = Failed;
    LaidOutProfile profile;
    std::string error;  // what went wrong, unless laid out or reused
};

// The phone in the state directory `root` of whole programs, which many
// programs may start on at once: the first lays out profile `name` from
// `manifest` under a lock (root/.sim/lock) and records it last; the others
// wait for it and reuse the phone. A directory with a partial phone (its
// launcher was killed while laying out) is never taken for a phone.
PhoneLayout lay_out_phone(const std::string &name, const std::string &manifest, const std::string &root);

}  // namespace tovansim
