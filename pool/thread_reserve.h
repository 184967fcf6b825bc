// System threads kept for the next procedure. A pool starts all its workers
// anew for every frame, and starting a system thread costs several times what
// waking a waiting one does (about 170 against 45 microseconds on a virtual
// machine), so a thread whose procedure has returned waits for another one.
// The waiting threads end when the module is unloaded, the process exits, or
// they are asked to (EndReservedThreads).
#pragma once

#include <functional>

namespace vox {

// One procedure run on a reserved thread.
class ReservedRun;

// Starts body at once on a waiting thread, or on a new one. Throws what
// std::thread throws when no thread can be had.
ReservedRun* StartReserved(std::function<void()> body);

// Gives the run back once its body has returned, waiting for that; called from
// the run's own thread it does not wait, and the run is given back as the body
// returns.
void CloseReserved(ReservedRun* run);

// Waits for every body to return, then ends every waiting thread and waits
// until each has ended: afterwards no thread of the reserve runs. For a module
// whose host has done with it but keeps it loaded. A later StartReserved
// starts afresh.
void EndReservedThreads();

}  // namespace vox
