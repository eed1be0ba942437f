#include "platform/Workers_internal.h"

#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <new>
#include <thread>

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

// Measured over the whole test suite (WorkerStackPeak), the deepest worker
// of the reader, the writer and the scaler touches 16 KB of its stack, the
// thread's record and TLS included, and as little under
// AddressSanitizer or ThreadSanitizer: 512 KB leaves room for deeper calls
// to come.
constexpr size_t kStackBytes = size_t(512) << 10;

std::atomic<size_t> sStackPeak{0};

size_t PageBytes() { return size_t(::sysconf(_SC_PAGESIZE)); }

// The bytes of [stack, stack + bytes) from the lowest resident page to the
// top: what the thread that ran on it touched.
size_t TouchedBytes(char* stack, size_t bytes) {
  const size_t page = PageBytes();
  const size_t pages = bytes / page;
  // Little of the caller's stack, which the host may keep small.
  unsigned char resident[256];
  for (size_t first = 0; first < pages; first += sizeof resident) {
    const size_t n = std::min(pages - first, sizeof resident);
    if (::mincore(stack + first * page, n * page, resident) != 0) return 0;
    for (size_t i = 0; i < n; ++i)
      if (resident[i] & 1) return bytes - (first + i) * page;
  }
  return 0;
}

// Every signal a thread may be sent from outside, blocked on the workers:
// all but those its own instructions raise, which must reach it.
sigset_t AsynchronousSignals() {
  sigset_t set;
  sigfillset(&set);
  for (int synchronous : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGSYS}) sigdelset(&set, synchronous);
  return set;
}

}  // namespace

size_t WorkerStackBytes() { return kStackBytes; }

size_t WorkerStackPeak() { return sStackPeak.load(); }

struct ThreadGroup::Thread {
  pthread_t id{};
  char* mapping = nullptr;  // the guard page, then the stack
  size_t mappingBytes = 0;
  void (*entry)(void*) = nullptr;
  void* argument = nullptr;
};

void* ThreadGroup::Enter(void* record) {
  auto* thread = static_cast<Thread*>(record);
  thread->entry(thread->argument);
  return nullptr;
}

ThreadGroup::ThreadGroup(unsigned most) {
  if (most == 0) return;
  threads_.reset(new (std::nothrow) Thread[most]);
  if (threads_ != nullptr) most_ = most;
}

ThreadGroup::~ThreadGroup() { join(); }

// The stack is mapped here rather than left to pthread_create, which keeps
// up to 40 MB of the stacks of ended threads mapped for the next ones; and
// a stack of the library's own size, rather than the process's default of
// 8 MB, keeps the address space of a read of many threads small.
bool ThreadGroup::start(void (*entry)(void*), void* argument) {
  if (started_ >= most_) return false;
  Thread& thread = threads_[started_];
  const size_t guard = PageBytes();
  const size_t bytes = guard + kStackBytes;
  void* mapping = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
  if (mapping == MAP_FAILED) return false;
  char* stack = static_cast<char*>(mapping);
  if (::mprotect(stack, guard, PROT_NONE) != 0) {
    ::munmap(mapping, bytes);
    return false;
  }
  thread.mapping = stack;
  thread.mappingBytes = bytes;
  thread.entry = entry;
  thread.argument = argument;
  pthread_attr_t attributes;
  int failed = pthread_attr_init(&attributes);
  if (failed == 0) {
    failed = pthread_attr_setstack(&attributes, stack + guard, kStackBytes);
    // A new thread takes the mask of the thread that starts it.
    const sigset_t blocked = AsynchronousSignals();
    sigset_t caller;
    if (failed == 0) failed = pthread_sigmask(SIG_BLOCK, &blocked, &caller);
    if (failed == 0) {
      failed = pthread_create(&thread.id, &attributes, Enter, &thread);
      pthread_sigmask(SIG_SETMASK, &caller, nullptr);
    }
    pthread_attr_destroy(&attributes);
  }
  if (failed != 0) {
    ::munmap(mapping, bytes);
    thread = Thread{};
    return false;
  }
  ++started_;
  return true;
}

void ThreadGroup::join() {
  for (unsigned t = 0; t < started_; ++t) {
    Thread& thread = threads_[t];
    pthread_join(thread.id, nullptr);
    const size_t guard = PageBytes();
    const size_t touched = TouchedBytes(thread.mapping + guard, thread.mappingBytes - guard);
    size_t peak = sStackPeak.load();
    while (touched > peak && !sStackPeak.compare_exchange_weak(peak, touched)) {
    }
    ::munmap(thread.mapping, thread.mappingBytes);
    thread = Thread{};
  }
  started_ = 0;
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

WorkerPool::WorkerPool(unsigned threads) : helpers_(threads > 1 ? threads - 1 : 0) {
  for (unsigned t = 1; t < threads; ++t)
    if (!helpers_.start(&WorkerPool::Serve, this)) break;
}

void WorkerPool::Serve(void* pool) { static_cast<WorkerPool*>(pool)->serve(); }

WorkerPool::~WorkerPool() {
  release();
  helpers_.join();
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
    wake_.wait(lock, [&] { return stop_ || loop_ != seen; });
    if (stop_) return;
    seen = loop_;
    const std::function<void(size_t)>& task = *task_;
    const size_t count = count_;
    lock.unlock();
    Drain(next_, count, task);
    lock.lock();
    if (++checkedOut_ == helpers_.started()) done_.notify_one();
  }
}

void WorkerPool::run(size_t count, const std::function<void(size_t)>& task) {
  if (helpers_.started() == 0 || count <= 1 || stop_) {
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
  done_.wait(lock, [&] { return checkedOut_ == helpers_.started(); });
}

}  // namespace qobj::platform
