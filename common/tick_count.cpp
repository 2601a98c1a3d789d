#include "common/tick_count.h"

#include <chrono>
#include <ctime>

namespace kestrun {

int64_t TickCountMs()
{
    timespec ts{};
    // Boot time counts the time the machine slept, as the system's tick count does.
    if (clock_gettime(CLOCK_BOOTTIME, &ts) != 0)
        clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

int64_t SteadyMs()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

} // namespace kestrun
