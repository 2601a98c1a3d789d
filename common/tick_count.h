#pragma once
// The clock behind the TICKCOUNT variable and the timing of waits in scripts.

#include <cstdint>

namespace kestrun {

// Milliseconds since the system started. 64-bit, so it never turns negative.
int64_t TickCountMs();

} // namespace kestrun
