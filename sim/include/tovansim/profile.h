// Phone profiles: a text manifest that describes one phone model, laid out as
// the sandbox of a virtual phone. Lines (blank lines and '#' comments aside):
//
//   model TEXT               what the profile is
//   node PATH [STATUS]       a device-tree node (PATH below the tree's root)
//   file PATH [TEXT]         a file holding TEXT and a newline (empty without TEXT)
//   mode OCTAL PATH          the access mode of a file laid out before
//   device PATH              an empty device file
//   stream PATH              an event device (a socketpair per open)
//   driver net PATH          the model network driver
//   store NUMBER VALUE       a configuration store entry
//   leds all|none            every LED of the panel present (off), or none
//   led NAME absent|readonly|writeonly|PATTERN
#pragma once

#include <string>

namespace tovansim {

// Lays out the phone of `manifest` in the sandbox `root`. Returns "" or what
// is wrong with the manifest, naming its line.
std::string lay_out_profile(const std::string &manifest, const std::string &root);

}  // namespace tovansim
