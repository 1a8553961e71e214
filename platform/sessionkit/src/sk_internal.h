// Internals of the simulated library: sessions with their threads, and the server.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "sessionkit/sessionkit.h"
#include "sessionkit/sk_sim.h"
#include "win32/clock.h"

namespace sessionkit::detail {

namespace clock = qev::win32::clock;

// One argument of a call, borrowed for the call's duration.
struct Arg {
  char kind = 'i';  // i int, b bool, L int64, U uint64, t text
  int64_t i = 0;
  uint64_t u = 0;
  const char* t = nullptr;
  static Arg integer(int v) { return {'i', v, 0, nullptr}; }
  static Arg boolean(bool v) { return {'b', v ? 1 : 0, 0, nullptr}; }
  static Arg int64(int64_t v) { return {'L', v, 0, nullptr}; }
  static Arg uint64(uint64_t v) { return {'U', 0, v, nullptr}; }
  static Arg text(const char* v) { return {'t', 0, 0, v}; }
  std::string str() const { return t ? std::string(t) : std::string(); }
};

int64_t dispatch(const char* fn, mc_handle h, std::initializer_list<Arg> args);
int query(const char* fn, mc_handle h, const char* text, char* buffer, int size);

const char* entryLayout(int entry);  // null for empty entries
const char* entryName(int entry);
bool invokeEntry(const EventCallBackTable& table, int entry, const std::vector<sim::Value>& values, void* user);
bool valuesFit(int entry, const std::vector<sim::Value>& values);

enum class State { New, Connecting, Connected, Left, Ended };
const char* stateName(State s);

// One queued callback: an entry with its values, or a log line (entry -1).
struct Item {
  int entry = -1;
  std::vector<sim::Value> values;
  std::string level, message;
};

class Session {
 public:
  explicit Session(mc_handle id) : id_(id) {}
  mc_handle id() const { return id_; }
  // Starts the thread, which keeps the session alive until it ends.
  void start(const std::shared_ptr<Session>& self);

  // Queues an item due after delayMs; dropped once the session is closing.
  void post(Item item, int delayMs);
  void setTable(const EventCallBackTable* table, void* user);
  void setLog(const mc_log_callback* log, void* user);
  void setUser(void* user);
  // Stops the session: no callback starts once this returns. From the session's own thread it
  // returns at once (the thread ends after the running callback); from elsewhere it waits for a
  // running callback and joins the thread. `last`, when given, is delivered first (outside only).
  void close(const Item* last);
  bool onOwnThread() const;
  void wake();  // the project clock moved
  std::thread takeThread();

  // Server-side state, guarded by the server mutex.
  State state = State::New;
  std::string meetingId, url, token, cameraStatus = "close", micStatus = "close";
  uint64_t userId = 0;
  std::vector<std::string> clientInfo;
  std::string options;
  int connectTimeout = 0;
  int64_t joinTime = 0;
  bool handsUp = false;
  std::string speakerStatus = "open";

 private:
  void run();
  void deliver(const Item& item, const EventCallBackTable* table, void* user,
               const mc_log_callback* log, void* logUser);

  const mc_handle id_;
  mutable std::mutex mu_;
  std::condition_variable cv_;
  std::condition_variable idle_;
  std::multimap<std::pair<clock::Duration, uint64_t>, Item> queue_;
  uint64_t seq_ = 0;
  bool closing_ = false;  // nothing new is queued
  bool closed_ = false;   // nothing new starts
  bool running_ = false;
  const EventCallBackTable* table_ = nullptr;
  void* user_ = nullptr;
  const mc_log_callback* log_ = nullptr;
  void* logUser_ = nullptr;
  std::thread thread_;
  std::thread::id threadId_;
};

mc_handle newSession();
int registerTable(mc_handle h, const EventCallBackTable* table, void* user, const mc_log_callback* log,
                  void* logUser, bool isLog);

// Records a library log line (tests read them) and hands it to the session's log function.
// The server mutex is held.
void libLog(Session* s, const char* level, std::string message);

}  // namespace sessionkit::detail
