#pragma once
// Waits that keep the program responsive: timers, the Cancel button and
// socket events of the caller's own program run inside them.
#include <cstdint>
#include <functional>

namespace kestrun {

// Set when the program has begun to end; waits and long loops stop early.
bool ApplicationTerminated();
void SetApplicationTerminated(bool terminated);

// Set from a signal handler (async-signal-safe) when the program is asked to
// end, after the handler has handed the signal to the event loop; a wait that
// serves no events, such as SLEEP, looks at it so that the signal's own
// handling, which runs with the events, is not held up, and the executor
// serves the events before the next line once it is set.
void NoteEndRequested();
bool EndRequested();

// Long file work (copying, ciphering, packing, unpacking) asks this between
// blocks: it serves the events when they are due, so Cancel and the window
// stay alive, and says whether the work must stop: the program is ending or
// has been asked to end by a signal, or `cancelled` (the run's Cancel) holds.
// The work then removes the target it had begun.
bool BlockWorkStopped(const std::function<bool()> &cancelled = {});

// Runs the Qt events pending now, once (nothing without an application
// object), so a long step keeps the window and the Cancel button alive.
void ProcessMessages();
// The same, but only when intervalMs have passed since events last ran: a
// loop that calls it on every step keeps timers, the Cancel button and the
// window within that interval without paying the event dispatch each time.
// Returns whether events ran.
bool ProcessMessagesIfDue(int intervalMs = 10);

// Sleeps 1 ms and processes all pending Qt events, again and again, until
// the whole seconds (or milliseconds) elapsed reach the argument or the
// application is terminating.
void DelaySeconds(int seconds);
void DelayMilliseconds(std::int64_t milliseconds);

} // namespace kestrun
