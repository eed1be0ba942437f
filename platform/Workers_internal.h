// Worker threads inside one command: how many to start, and a parallel
// loop that runs on them. Every thread is joined before the loop returns;
// none outlives the call.
#pragma once

#include <cstddef>
#include <functional>

namespace qobj::platform {

// The CPUs this process may run on (a container or `taskset` can make them
// fewer than the machine has), at least 1.
unsigned UsableCPUs();

// The threads worth using for `tasks` independent pieces of work: the
// usable CPUs, capped by `cap` (0: no cap) and by QOBJ_THREADS when it is set
// to a positive number, and never more than `tasks`. 1 means: do the work
// on the calling thread.
unsigned WorkerThreads(size_t tasks, unsigned cap = 0);

// Runs task(k) for every k below `count` on up to `threads` threads, the
// calling thread among them; tasks are handed out in order. Threads that
// cannot be started leave their share to the others, so the loop always
// completes. `task` must not throw.
void ParallelFor(size_t count, unsigned threads, const std::function<void(size_t)>& task);

}  // namespace qobj::platform
