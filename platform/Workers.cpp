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
  return ec == std::errc() && at == end ? value : 0;
}

}  // namespace

unsigned WorkerThreads(size_t tasks, unsigned cap) {
  size_t threads = UsableCPUs();
  if (cap > 0) threads = std::min<size_t>(threads, cap);
  if (const unsigned setting = ThreadsSetting(); setting > 0) threads = std::min<size_t>(threads, setting);
  threads = std::min(threads, tasks);
  return unsigned(std::max<size_t>(threads, 1));
}

void ParallelFor(size_t count, unsigned threads, const std::function<void(size_t)>& task) {
  std::atomic<size_t> next{0};
  const auto work = [&] {
    for (size_t k = next.fetch_add(1, std::memory_order_relaxed); k < count;
         k = next.fetch_add(1, std::memory_order_relaxed))
      task(k);
  };
  std::vector<std::thread> helpers;
  const size_t wanted = std::min<size_t>(threads, count);
  if (wanted > 1) {
    try {
      helpers.reserve(wanted - 1);
      for (size_t t = 1; t < wanted; ++t) helpers.emplace_back(work);
    } catch (const std::system_error&) {
    } catch (const std::bad_alloc&) {
    }
  }
  work();
  for (std::thread& helper : helpers) helper.join();
}

}  // namespace qobj::platform
