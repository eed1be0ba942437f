// The worker pool: loops back to back on threads started once, every task
// of every loop run exactly once, whatever the number of threads and tasks.
#include <gtest/gtest.h>

#include <atomic>
#include <cstddef>
#include <vector>

#include "platform/Workers_internal.h"

namespace {

using qobj::platform::WorkerPool;

TEST(WorkerPool, EveryTaskOfEveryLoopRunsOnce) {
  for (unsigned threads : {0u, 1u, 2u, 8u}) {
    WorkerPool pool(threads);
    std::vector<std::atomic<int>> runs(300);
    for (size_t loop = 0; loop < 200; ++loop) {
      const size_t count = (loop * 37) % 301;
      for (auto& r : runs) r.store(0);
      pool.run(count, [&](size_t k) { runs[k].fetch_add(1); });
      for (size_t k = 0; k < runs.size(); ++k) {
        ASSERT_EQ(runs[k].load(), k < count ? 1 : 0) << threads << " threads, loop " << loop << ", task " << k;
      }
    }
  }
}

TEST(WorkerPool, PoolWithoutLoopsJoinsItsThreads) {
  for (int i = 0; i < 20; ++i) WorkerPool pool(4);
}

}  // namespace
