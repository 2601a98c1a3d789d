#pragma once
// Running a step whose failure must not spread: slots and timer handlers
// called from Qt's loop, tear-down steps that must all run, destructors.
#include <utility>

namespace kestrun {

// Calls fn and drops whatever it throws.
template <typename Fn>
void SwallowExceptions(Fn &&fn) noexcept
{
    try {
        std::forward<Fn>(fn)();
    } catch (...) {
        // The caller has said that nothing may leave here.
    }
}

} // namespace kestrun
