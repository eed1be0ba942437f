// Worker threads inside one command: how many to start, and a parallel
// loop that runs on them. Every thread is joined before the loop returns;
// none outlives the call.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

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

// Threads of the library's own, started for work inside one command and
// joined before it returns; every thread the library starts is one of
// these. Starting and ending one allocates and frees nothing on it (its
// start record lives in the group): a thread's first malloc or free gives
// it a malloc arena of its own, 64 MB of address space that stays mapped
// after the thread ends. Each runs on a stack mapped for it alone and
// unmapped when it is joined, so no cache of stacks stays behind, and
// starts with every asynchronous signal blocked, so the host's handlers
// run on the host's threads; the caller's own mask is left as it was.
class ThreadGroup {
 public:
  // Room for up to `most` threads, none started.
  explicit ThreadGroup(unsigned most);
  // Joins those started.
  ~ThreadGroup();
  ThreadGroup(ThreadGroup const&) = delete;
  ThreadGroup& operator=(ThreadGroup const&) = delete;

  // Starts entry(argument) on a new thread; false when no more can be
  // started (the group is full, or the system refuses a stack or a thread).
  bool start(void (*entry)(void*), void* argument);
  // Starts body() on a new thread; body must outlive join().
  template <class Body>
  bool start(Body& body) {
    return start(&Invoke<Body>, const_cast<void*>(static_cast<const void*>(&body)));
  }
  unsigned started() const { return started_; }
  // Waits for every thread started and gives their stacks back.
  void join();

 private:
  template <class Body>
  static void Invoke(void* body) {
    (*static_cast<Body*>(body))();
  }

  struct Thread;
  static void* Enter(void* thread);

  std::unique_ptr<Thread[]> threads_;
  unsigned most_ = 0;
  unsigned started_ = 0;
};

// The bytes of a worker's stack, less its guard page. glibc puts the
// thread's own record and its static TLS at the top of it.
size_t WorkerStackBytes();

// The most of its stack any worker joined so far has touched, in bytes,
// its record and TLS among them (pages found resident when it is joined).
size_t WorkerStackPeak();

// The same loop, many times over, on threads started once: for a command
// that runs its loops back to back, where starting threads for each one
// costs more than some of the loops. The threads wait between loops and are
// joined by the destructor; a pool is made for one call and dies with it.
class WorkerPool {
 public:
  // Up to `threads` threads in all, the calling thread among them.
  explicit WorkerPool(unsigned threads);
  ~WorkerPool();
  WorkerPool(WorkerPool const&) = delete;
  WorkerPool& operator=(WorkerPool const&) = delete;

  // As ParallelFor, on the calling thread and the pool's.
  void run(size_t count, const std::function<void(size_t)>& task);
  // Lets the helpers end without waiting for them: run() then works on the
  // calling thread alone, and the destructor joins them.
  void release();

 private:
  static void Serve(void* pool);
  void serve();

  std::mutex mutex_;
  std::condition_variable wake_, done_;
  ThreadGroup helpers_;
  const std::function<void(size_t)>* task_ = nullptr;
  size_t count_ = 0;
  std::atomic<size_t> next_{0};
  uint64_t loop_ = 0;      // the loop the helpers are to join
  size_t checkedOut_ = 0;  // helpers done with the current loop
  bool stop_ = false;
};

}  // namespace qobj::platform
