// The network benchmarks' set-up: which framework thread an index of NetworkThreads names.
#include <gtest/gtest.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <thread>

#include "qev/bench/network.h"
#include "rthashmap.h"
#include "rtthreadmanager.h"

namespace {

TEST(BenchNetwork, NetworkThreadsStartWithTheDefaultOneWhateverTheirIds) {
  // The manager keeps its threads in a map by thread id, walked bucket by bucket. Threads are made
  // and ended here until the framework's default network thread will get the id of the last
  // bucket (the framework makes one thread of its own first), so that the second network thread
  // gets the next id, which lands in the first bucket, ahead of it.
  const long buckets = static_cast<long>(CRtHashMapT<CRtThread*>().bucket_count());
  long last = 0;
  for (int i = 0; i < 4 * buckets && last % buckets != buckets - 3; ++i)
    std::thread([&last] { last = ::syscall(SYS_gettid); }).join();
  qev::bench::StartNetwork();
  const std::vector<CRtThread*> threads = qev::bench::NetworkThreads();
  ASSERT_EQ(threads.size(), 2u);
  EXPECT_EQ(threads[0], CRtThreadManager::Instance()->GetDefaultNetworkThread());
  EXPECT_NE(threads[1], threads[0]);
  EXPECT_EQ(threads[1]->GetThreadType(), CRtThreadManager::TT_NETWORK);
}

}  // namespace
