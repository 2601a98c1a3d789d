#pragma once
// The clock behind the TICKCOUNT variable.

#include <cstdint>

namespace kestrun {

// Milliseconds since the system started. 64-bit, so it never turns negative.
int64_t TickCountMs();

} // namespace kestrun
