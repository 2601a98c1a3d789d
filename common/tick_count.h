#pragma once
// The clock behind the TICKCOUNT variable.

#include <cstdint>

namespace kestrun {

// Milliseconds since the system started. 64-bit, so it never turns negative.
int64_t TickCountMs();

// Milliseconds of a monotonic clock, for measuring spans within one run.
int64_t SteadyMs();

} // namespace kestrun
