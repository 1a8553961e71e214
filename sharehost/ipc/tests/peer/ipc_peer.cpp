// The other process of the channel tests.
//   write <name> <threads> <count>   writer threads each put count packets {thread, seq}
//   read <name> <threads> <count>    reads threads*count packets; checks nothing lost or repeated
//   opens <prefix> <count> <role>    opens <prefix>_i for every i; the writer puts i into each and
//                                    holds them until standard input ends; the reader gets i. Its
//                                    soft open-file limit is raised to the hard one first.
//   putafter <name> <ms> <value>     opens the writing end, waits, puts one packet, holds 2 s
#include <sys/resource.h>
#include <unistd.h>
#include <windows.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "ipc/channel.h"
#include "jix/ipc/records.h"

using jix::ipc::readField;
using jix::ipc::writeField;

namespace {

// Every named object of a channel (mapping, two events, lock) keeps a file open, so holding a
// thousand channels needs some four thousand: more than a user's default soft limit of 1,024. As
// servers do, the soft limit goes up to the hard one; the soft limit in force is returned.
rlim_t raiseOpenFileLimit() {
  rlimit rl{};
  if (getrlimit(RLIMIT_NOFILE, &rl) != 0) return 0;
  if (rl.rlim_cur != rl.rlim_max) {
    rlimit raised = rl;
    raised.rlim_cur = rl.rlim_max;
    if (setrlimit(RLIMIT_NOFILE, &raised) == 0) return raised.rlim_cur;
  }
  return rl.rlim_cur;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 5) return 2;
  const std::string mode = argv[1], name = argv[2];
  const int a = std::atoi(argv[3]), b = std::atoi(argv[4]);

  if (mode == "write") {
    ipc::EventChannel ch(1);
    if (!ch.open(name)) return 3;
    std::vector<std::thread> threads;
    for (int t = 0; t < a; ++t)
      threads.emplace_back([&, t] {
        for (int i = 0; i < b; ++i) {
          const bool ok = ch.wait_for(
              [&](ipc::EventChannel::Packet& p) {
                p.payload.type = t;
                writeField<int32_t>(&p.payload, 8, i);
              },
              false, -1);
          if (!ok) std::_Exit(4);
        }
      });
    for (auto& th : threads) th.join();
    // Hold the mapping until the reader has drained it.
    std::this_thread::sleep_for(std::chrono::seconds(30));
    return 0;
  }
  if (mode == "read") {
    ipc::EventChannel ch(0);
    if (!ch.open(name)) return 3;
    std::printf("ready\n");
    std::fflush(stdout);
    std::vector<int> next(a, 0);
    for (long n = 0; n < long(a) * b; ++n) {
      int t = -1, seq = -1;
      if (!ch.get([&](ipc::EventChannel::Packet& p) {
            t = p.payload.type;
            seq = readField<int32_t>(&p.payload, 8);
          }, 20000)) {
        std::printf("timeout after %ld packets\n", n);
        return 5;
      }
      if (t < 0 || t >= a || seq != next[t]) {
        std::printf("thread %d: got %d, expected %d\n", t, seq, t >= 0 && t < a ? next[t] : -1);
        return 6;
      }
      ++next[t];
    }
    std::printf("ok\n");
    return 0;
  }
  if (mode == "opens") {
    const rlim_t limit = raiseOpenFileLimit();
    std::vector<std::unique_ptr<ipc::CommandChannel>> chans;
    for (int i = 0; i < a; ++i) {
      auto ch = std::make_unique<ipc::CommandChannel>(b);
      if (!ch->open(name + "_" + std::to_string(i))) {
        std::printf("channel %d: open failed, error %lu, open-file limit %llu\n", i,
                    static_cast<unsigned long>(GetLastError()),
                    static_cast<unsigned long long>(limit));
        return 3;
      }
      if (b == 1) {
        if (!ch->put([&](ipc::CommandChannel::Packet& p) { p.payload.type = i; }, false)) return 4;
      } else {
        int got = -1;
        if (!ch->get([&](ipc::CommandChannel::Packet& p) { got = p.payload.type; }, 20000)) {
          std::printf("channel %d: nothing\n", i);
          return 5;
        }
        if (got != i) {
          std::printf("channel %d: got %d\n", i, got);
          return 6;
        }
      }
      chans.push_back(std::move(ch));
    }
    if (b == 1) {
      char c;
      while (read(0, &c, 1) > 0) {
      }
    }
    return 0;
  }
  if (mode == "putafter") {
    ipc::CommandChannel ch(1);
    if (!ch.open(name)) return 3;
    std::this_thread::sleep_for(std::chrono::milliseconds(a));
    if (!ch.put([&](ipc::CommandChannel::Packet& p) { p.payload.type = b; }, false)) return 4;
    std::this_thread::sleep_for(std::chrono::seconds(2));
    return 0;
  }
  return 2;
}
