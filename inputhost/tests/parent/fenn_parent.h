// Plays the parent of OrvoFenn in tests and benchmarks: opens its ends of the channels, starts
// the host, sends commands and collects events and log pieces on reader threads of its own.
//
// Threading: one test thread calls the methods; readers fill the queues on their own threads.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "fenn/ipc/packet.h"
#include "ipc/channel.h"
#include "jix/testing/host_process.h"

namespace fenn::testing {

using jix::testing::Queue;

struct ReceivedEvent {
  std::string name;
  ipc::Event event;
};

struct RawChunk {
  uint8_t flags;
  int32_t size;
  ipc::Chunk<512> chunk;
};

class FennParent {
 public:
  struct Options {
    bool log = true;        // LOG=1, and open and read the log channel
    bool readLog = true;    // read the log channel (false: leave it to fill up)
    bool readEvents = true;
    std::string display;    // DISPLAY of the host; empty: none
    // Pads the command line so that the host's start-up log line, "[pid:tid] [fenn] _tWinMain,
    // lpCmdLine=[...], old_dpi=N", has this many bytes (0: no padding).
    int padTo = 0;
    std::string pidToken;   // value of PID= (and of the channel id); empty: this process's pid
    std::vector<std::string> env;  // "NAME=value" entries added to the host's environment
  };

  explicit FennParent(Options o);
  ~FennParent();

  // Starts OrvoFenn with PID=, MID= and LOG=1 when logging.
  void spawn(const std::vector<std::string>& extra = {});

  bool send(int32_t type, const std::function<void(ipc::Command&)>& args = {});
  bool initClient(int32_t pid);
  bool mouse(int32_t action, int32_t button, float x, float y, float wheelX = 0, float wheelY = 0);
  bool key(int32_t kind, int32_t vk, int32_t modifiers);

  std::optional<ReceivedEvent> nextEvent(std::chrono::milliseconds t);
  // The next event of a type, skipping others.
  [[nodiscard]] std::optional<ReceivedEvent> waitEvent(int32_t type, std::chrono::milliseconds t);
  std::optional<RawChunk> nextChunk(std::chrono::milliseconds t);
  // The next whole log line that contains `part`, skipping others.
  [[nodiscard]] std::optional<std::string> waitLogLine(const std::string& part, std::chrono::milliseconds t);

  // Exit code, or -1000 - signal, or nothing on time-out.
  [[nodiscard]] std::optional<int> waitExit(std::chrono::milliseconds t);

  [[nodiscard]] pid_t pid() const { return pid_; }
  [[nodiscard]] const std::string& id() const { return id_; }
  [[nodiscard]] const std::string& mid() const { return mid_; }

 private:
  Options opt_;
  std::string mid_, id_;
  pid_t pid_ = -1;
  std::shared_ptr<ipc::InputCommandChannel> cmd_;
  std::shared_ptr<ipc::InputEventChannel> evt_;
  std::shared_ptr<ipc::InputLogChannel> log_;
  ::ipc::ChannelReader eventReader_, logReader_;
  Queue<ReceivedEvent> events_;
  Queue<RawChunk> chunks_;
};

// Starts a program with arguments, optional DISPLAY and more environment entries, output to
// /dev/null; returns its pid. Everything is made before the fork, and the child allocates nothing:
// other threads of a test (readers, hosts run beside the cases) may hold the allocator's locks.
pid_t spawnProgram(const std::vector<std::string>& args, const std::string& display,
                   const std::vector<std::string>& env = {});

}  // namespace fenn::testing
