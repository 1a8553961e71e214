// The engine's event loop: immediate and delayed tasks come out in (due time, posting order),
// whichever the loop was busy with when they were posted.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "src/sim_internal.h"

using namespace std::chrono_literals;

namespace {

struct OrderCase {
  const char* name;
  // Posted in this order while the loop is held up; 'd': delayed by 1 ms, 'i': immediate, '.': the
  // poster waits until every delayed task so far is due.
  const char* posts;
  std::string expected;  // indexes of the posts in the order they run
};

void PrintTo(const OrderCase& c, std::ostream* os) { *os << c.name; }

class EventLoopOrderTest : public ::testing::TestWithParam<OrderCase> {};

TEST_P(EventLoopOrderTest, TasksRunByDueTimeThenPostingOrder) {
  const OrderCase& c = GetParam();
  orvortc::simimpl::EventLoop loop;
  loop.start();
  std::promise<void> gate;
  std::shared_future<void> open = gate.get_future().share();
  std::promise<void> held;
  loop.post([&] {
    held.set_value();
    open.wait();
  });
  held.get_future().wait();  // the loop is busy: what follows queues up
  std::mutex mu;
  std::string ran;
  std::promise<void> done;
  int index = 0;
  auto lastDue = std::chrono::steady_clock::now();
  for (const char* p = c.posts; *p; ++p) {
    if (*p == '.') {
      std::this_thread::sleep_until(lastDue + 2ms);  // waits for a due time, bounds no speed
      continue;
    }
    const char id = static_cast<char>('0' + index++);
    auto task = [&, id] {
      std::lock_guard lock(mu);
      ran += id;
    };
    if (*p == 'd') {
      lastDue = std::chrono::steady_clock::now() + 1ms;
      loop.post(task, 1);
    } else {
      loop.post(task);
    }
  }
  std::this_thread::sleep_until(lastDue + 2ms);  // every delayed task is due before the loop looks
  loop.post([&] { done.set_value(); }, 1);
  gate.set_value();
  ASSERT_EQ(done.get_future().wait_for(60s), std::future_status::ready);
  loop.stop();
  EXPECT_EQ(ran, c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, EventLoopOrderTest,
    ::testing::Values(
        OrderCase{"ImmediateBeforeALaterDelayed", "id", "01"},
        OrderCase{"DelayedAfterImmediatesPostedBeforeIt", "iid", "012"},
        OrderCase{"ADueDelayedBeforeImmediatesPostedAfterItsDue", "d.ii", "012"},
        OrderCase{"ImmediatesKeepOrderAroundADueDelayed", "id.i", "012"},
        OrderCase{"TwoDelayedInPostingOrder", "dd.i", "012"}),
    [](const ::testing::TestParamInfo<OrderCase>& info) { return std::string(info.param.name); });

}  // namespace
