#pragma once
// Work that may wait on the database server, run on a thread of its own while the window's
// event loop goes on: timers fire, the window repaints, and a Cancel button stays usable.
// The caller's code reads as a plain call; it returns once the work has ended. The caller
// keeps its controls from starting the same work twice meanwhile.
//
//   DbResult rows;
//   RunOffThread([&] { rows = db.Query(statement); });   // rethrows what the work threw
#include <functional>

namespace velmora {

void RunOffThread(const std::function<void()>& work);

// Whether a RunOffThread of the calling (GUI) thread is waiting now.
bool OffThreadWorkRunning();

} // namespace velmora
