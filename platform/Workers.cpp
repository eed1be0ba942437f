/*
 * Picks a thread count and spreads an indexed loop over the calling thread and its helpers. run()
 * publishes a loop under the mutex and raises loop_; each helper that sees the new number claims
 * indices from next_ until they run out, then counts itself out. The caller drains the same
 * counter and waits for that count, so the task it lent by pointer outlives its use.
 */
#include "platform/Workers_internal.h"

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <system_error>
#include <thread>
#include <vector>

namespace qobj::platform {

unsigned UsableCPUs() {
#if defined(__linux__)
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof set, &set) == 0) return unsigned(std::max(1, CPU_COUNT(&set)));
#endif
  // hardware_concurrency() may return 0 when it cannot tell.
  return std::max(1u, std::thread::hardware_concurrency());
}

namespace {

// QOBJ_THREADS as a positive number, 0 when unset or not one.
unsigned ThreadsSetting() {
  const char* text = std::getenv("QOBJ_THREADS");
  if (text == nullptr) return 0;
  unsigned value = 0;
  const char* end = text + std::strlen(text);
  const auto [at, ec] = std::from_chars(text, end, value);
  // The whole text must parse: "8x" stops early and "-2" is no unsigned number, so both give 0.
  return ec == std::errc() && at == end ? value : 0;
}

}  // namespace

unsigned WorkerThreads(size_t tasks, unsigned cap) {
  size_t threads = UsableCPUs();
  if (cap > 0) threads = std::min<size_t>(threads, cap);
  if (const unsigned setting = ThreadsSetting(); setting > 0) threads = std::min<size_t>(threads, setting);
  // With 8 CPUs, a cap of 4 and 3 tasks this gives 3; with no tasks it gives 0, which the next
  // line raises to 1.
  threads = std::min(threads, tasks);
  return unsigned(std::max<size_t>(threads, 1));
}

void ParallelFor(size_t count, unsigned threads, const std::function<void(size_t)>& task) {
  WorkerPool pool(unsigned(std::min<size_t>(threads, count)));
  pool.run(count, task);
}

namespace {

// Each fetch_add yields a different index, so no two threads run the same task. Relaxed order is
// enough, since the mutex publishes the loop's data and, at check-out, the results.
void Drain(std::atomic<size_t>& next, size_t count, const std::function<void(size_t)>& task) {
  for (size_t k = next.fetch_add(1, std::memory_order_relaxed); k < count;
       k = next.fetch_add(1, std::memory_order_relaxed))
    task(k);
}

}  // namespace

WorkerPool::WorkerPool(unsigned threads) {
  try {
    helpers_.reserve(threads > 1 ? threads - 1 : 0);
    // If a start fails, the helpers already in the vector still serve and are joined as usual.
    for (unsigned t = 1; t < threads; ++t) helpers_.emplace_back([this] { serve(); });
  } catch (const std::system_error&) {
  } catch (const std::bad_alloc&) {
  }
}

WorkerPool::~WorkerPool() {
  release();
  for (std::thread& helper : helpers_) helper.join();
}

void WorkerPool::release() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (stop_) return;
    stop_ = true;
  }
  wake_.notify_all();
}

// Every helper joins every loop, if only to find it done, and the loop
// returns only when all have left it: so no helper can still be taking
// tasks of one loop when the next begins.
void WorkerPool::serve() {
  uint64_t seen = 0;
  for (;;) {
    std::unique_lock<std::mutex> lock(mutex_);
    // Comparing loop_ with the last number seen keeps a loop announced before this wait from being
    // missed.
    wake_.wait(lock, [&] { return stop_ || loop_ != seen; });
    if (stop_) return;
    seen = loop_;
    const std::function<void(size_t)>& task = *task_;
    const size_t count = count_;
    lock.unlock();
    Drain(next_, count, task);
    lock.lock();
    if (++checkedOut_ == helpers_.size()) done_.notify_one();
  }
}

void WorkerPool::run(size_t count, const std::function<void(size_t)>& task) {
  if (helpers_.empty() || count <= 1 || stop_) {
    for (size_t k = 0; k < count; ++k) task(k);
    return;
  }
  {
    std::lock_guard<std::mutex> lock(mutex_);
    task_ = &task;
    count_ = count;
    next_.store(0, std::memory_order_relaxed);
    checkedOut_ = 0;
    ++loop_;
  }
  wake_.notify_all();
  Drain(next_, count, task);
  std::unique_lock<std::mutex> lock(mutex_);
  done_.wait(lock, [&] { return checkedOut_ == helpers_.size(); });
}

}  // namespace qobj::platform
