// Sending to a byte stream of the live phone, for the controls.
#pragma once

#include <string>
#include <string_view>

namespace tovansim::detail {

// Queues `bytes` for the readers of the byte stream at `path` (kept while
// nobody has it open); "" or why it could not.
std::string stream_send(std::string_view path, std::string_view bytes);

}  // namespace tovansim::detail
