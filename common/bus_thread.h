#pragma once
// The exit waits for Qt's bus thread to be gone.

namespace kestrun {

// Qt's bus thread, made when a program first connects to a bus, is told to
// end and waited for by a destructor that the exit runs. That wait returns
// once the thread's run is over, but the thread frees its own bookkeeping
// (and the events still queued to it) only afterwards, as it ends; the exit
// went on at once, so a leak check at the exit could come first and take
// those blocks for a leak. Call first in main(), before any bus is reached:
// the exit then holds until the thread is gone (half a second at most).
void AwaitBusThreadAtExit();

} // namespace kestrun
