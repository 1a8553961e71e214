// The meeting server inside the process: sessions, rooms and what each request raises.
//
// One mutex guards the session registry and every room. Events are queued on the sessions'
// threads while it is held (lock order: server, then a session's queue); callbacks run without it.
#include <nlohmann/json.hpp>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <set>
#include <stdexcept>
#include <string>

#include "orvortc/rtc_sim.h"
#include "sk_internal.h"

namespace sessionkit::detail {

using nlohmann::json;
using sim::Value;

namespace {

// Texts from clients and stored names go into JSON as they came: one cut inside a character is
// written with U+FFFD in its place rather than ending the process.
constexpr auto kReplaceCut = json::error_handler_t::replace;

// JSON a client sends nests at most this deep: deeper text is taken for no JSON, before anything
// that deep is built (merging it into a room's configuration and writing it out both recurse).
constexpr int kMaxClientJsonDepth = 200;

json parseClientJson(const std::string& text) {
  const auto depthLimit = [](int depth, json::parse_event_t event, json&) {
    if ((event == json::parse_event_t::object_start || event == json::parse_event_t::array_start) &&
        depth >= kMaxClientJsonDepth)
      throw std::runtime_error("nested too deep");
    return true;
  };
  try {
    return json::parse(text, depthLimit);
  } catch (const std::exception&) {
    return json(json::value_t::discarded);
  }
}

constexpr mc_handle kFirstHandle = 0x5C000001;  // ids, never addresses

struct Waiting {
  uint64_t userId = 0;
  std::string name;
  int64_t joinTime = 0;  // when the member entered the waiting room (ms on the project clock)
};

struct Room {
  std::map<uint64_t, Session*> members;  // connected, by user id
  uint64_t host = 0;
  std::string title;
  json config = json::object();
  std::set<uint64_t> blacklist;
  bool waitingOpen = false;
  int64_t waitingSince = 0;      // when the waiting room was last opened
  uint64_t waitingCreator = 0;   // the member who opened it
  std::vector<Waiting> waiting;  // in the order the members entered it
  std::string recordStatus = "none";
  uint64_t sharer = 0;  // content or whiteboard share
  bool whiteboardShare = false;
  uint64_t speakerLayout = 0, focusLayout = 0;
  std::vector<std::pair<std::string, std::string>> documents;  // code, name
  int annotators = 0;
};

struct WordCheck {
  int delayMs = 0;
  int invalidWords = 0;
};

struct Server {
  std::mutex mu;
  std::map<mc_handle, std::shared_ptr<Session>> sessions;
  std::vector<std::pair<mc_handle, std::thread>> reaped;  // sessions closed from their own callback
  mc_handle nextId = kFirstHandle;
  std::map<std::string, Room> rooms;
  std::set<std::string> refusedTokens;
  std::map<std::string, WordCheck> wordChecks;
  sim::Settings settings;
  std::vector<sim::Call> calls;
  std::map<std::string, std::vector<int64_t>, std::less<>> nextResults;
  std::map<std::string, std::vector<std::string>, std::less<>> nextAnswers;
  std::vector<std::string> logLines;
  clock::ListenerId listener = 0;

  Server() {
    listener = clock::addListener([this] {
      std::lock_guard lock(mu);
      for (auto& [id, s] : sessions) s->wake();
    });
  }
  // Never destroyed (see server()): the end of the process only closes the sessions.
  ~Server() = delete;
  void closeAtExit() {
    clock::removeListener(listener);
    listener = 0;
    closeAll();
  }
  void closeAll() {
    std::map<mc_handle, std::shared_ptr<Session>> all;
    {
      std::lock_guard lock(mu);
      all.swap(sessions);
      rooms.clear();
    }
    for (auto& [id, s] : all) s->close(nullptr);
    joinReaped();
  }
  // Joins the threads of sessions that closed themselves (all, or only that of `only`).
  void joinReaped(mc_handle only = 0) {
    std::vector<std::pair<mc_handle, std::thread>> threads;
    {
      std::lock_guard lock(mu);
      threads.swap(reaped);
    }
    std::vector<std::pair<mc_handle, std::thread>> keep;
    for (auto& t : threads) {
      if ((only != 0 && t.first != only) || t.second.get_id() == std::this_thread::get_id())
        keep.push_back(std::move(t));  // not asked for, or our own thread: joined later by someone else
      else if (t.second.joinable())
        t.second.join();
    }
    if (!keep.empty()) {
      std::lock_guard lock(mu);
      for (auto& t : keep) reaped.push_back(std::move(t));
    }
  }
};

// The server is made on first use and stays until the process is gone: a user built before it (a
// singleton of the program) may still call in from its own destructor at exit, after the server's
// exit work. That work closes the sessions still open, so that no session thread runs on into the
// teardown of what its callbacks reach; later calls meet closed handles.
Server& server() {
  static Server* const s = new Server();
  static const struct ExitWork {
    ~ExitWork() { s->closeAtExit(); }
  } exitWork;
  return *s;
}

// ---- formatting ----

std::string quoted(const char* t) {
  if (!t) return "null";
  std::string out = "\"";
  for (const char* p = t; *p; ++p) {
    if (*p == '"' || *p == '\\') out += '\\';
    out += *p;
  }
  return out + "\"";
}

std::string formatArgs(const char* fn, std::initializer_list<Arg> args) {
  std::string out;
  int k = 0;
  const bool connect = std::strcmp(fn, "mc_connect") == 0;
  const bool init = std::strcmp(fn, "mc_init") == 0;
  for (const Arg& a : args) {
    if (k) out += ", ";
    const bool secret = (connect && k == 3) || (init && k == 6);
    if (secret) {
      out += "<secret>";
    } else {
      switch (a.kind) {
        case 't': out += quoted(a.t); break;
        case 'b': out += a.i ? "true" : "false"; break;
        case 'U': out += std::to_string(a.u); break;
        default: out += std::to_string(a.i); break;
      }
    }
    ++k;
  }
  return out;
}

bool takeNext(std::map<std::string, std::vector<int64_t>, std::less<>>& m, std::string_view fn, int64_t* out) {
  auto it = m.find(fn);
  if (it == m.end() || it->second.empty()) return false;
  *out = it->second.front();
  it->second.erase(it->second.begin());
  return true;
}

// ---- rooms and members ----

std::string idText(uint64_t id) { return std::to_string(id); }

bool parseUserId(const char* text, uint64_t* out) {
  if (!text || !*text) return false;
  for (const char* p = text; *p; ++p)
    if (*p < '0' || *p > '9') return false;
  errno = 0;
  char* end = nullptr;
  const unsigned long long v = std::strtoull(text, &end, 10);
  if (errno == ERANGE) return false;
  *out = v;
  return true;
}

std::string nameOf(const std::string& meetingId, uint64_t userId) {
  for (const auto& m : orvortc::sim::members(meetingId))
    if (m.userId == userId && !m.name.empty()) return m.name;
  return "user-" + idText(userId);
}

json memberJson(const Room& room, const Session& s) {
  json j;
  j["Id"] = idText(s.userId);
  j["Name"] = nameOf(s.meetingId, s.userId);
  j["Status"] = "online";
  j["Microphone"] = s.micStatus;
  j["Camera"] = s.cameraStatus;
  j["Speaker"] = s.speakerStatus;
  j["HandsUp"] = s.handsUp;
  j["Role"] = room.host == s.userId ? "host" : "member";
  j["JoinTime"] = s.joinTime;
  j["IsAnonymous"] = false;
  j["Platform"] = s.clientInfo.empty() ? "" : s.clientInfo[0];
  j["Version"] = s.clientInfo.size() > 5 ? s.clientInfo[5] : "";
  j["StreamVersion"] = "2.0";
  // The media side of the same member, when it joined the engine's room.
  for (const auto& m : orvortc::sim::members(s.meetingId))
    if (m.userId == s.userId) j["MediaJoined"] = true;
  return j;
}

json memberList(const Room& room) {
  json arr = json::array();
  for (const auto& [id, s] : room.members) arr.push_back(memberJson(room, *s));
  return arr;
}

void to(Session* s, int entry, std::vector<Value> values, int delayMs = 0) {
  if (!valuesFit(entry, values)) {
    // A fault of this library: never hand a callback values of the wrong layout.
    server().logLines.push_back("E bad values for entry " + std::to_string(entry));
    return;
  }
  s->post(Item{entry, std::move(values), {}, {}}, delayMs);
}

void toAll(Room& room, int entry, const std::vector<Value>& values, const Session* except = nullptr) {
  for (auto& [id, s] : room.members)
    if (s != except) to(s, entry, values);
}

Room* roomOf(Session& s) {
  auto& rooms = server().rooms;
  auto it = rooms.find(s.meetingId);
  return it == rooms.end() ? nullptr : &it->second;
}

Session* memberById(Room& room, const char* userId) {
  uint64_t id = 0;
  if (!parseUserId(userId, &id)) return nullptr;
  auto it = room.members.find(id);
  return it == room.members.end() ? nullptr : it->second;
}

std::string methodName(const char* fn) {
  std::string n = fn + 3;  // without "mc_"
  if (n == "endMeeting" || n == "endMeetingExt") return "CLoseMeeting";
  if (n == "leave" || n == "LeaveExt") return "Hangup";
  if (!n.empty()) n[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(n[0])));
  return n;
}

// Requests that only the host may make (a member changing only itself is checked in place).
bool needsHost(std::string_view fn) {
  static const std::set<std::string_view> kHost = {
      "mc_setTitle", "mc_setHost", "mc_muteMicrophoneAll", "mc_unMuteMicrophoneAll", "mc_muteCamera",
      "mc_requestOpenMicrophone", "mc_requestOpenCamera", "mc_closeSpeaker", "mc_closeSpeakerAll",
      "mc_openSpeakerAll", "mc_setMeetingConfig", "mc_endMeeting", "mc_endMeetingExt", "mc_removeMember",
      "mc_cleanHandsUpAll", "mc_openWaitingRoom", "mc_closeWaitingRoom", "mc_cleanWaitingRoom",
      "mc_allowWaitingMemberJoinMeeting", "mc_removeWaitingMember", "mc_removeMeetingMemberToWaitingRoom",
      "mc_startRecord", "mc_stopRecord", "mc_pauseRecord", "mc_resumeRecord", "mc_setSpeakerLayout",
      "mc_setFocusLayout", "mc_cancelSpeakerLayout", "mc_cancelFocusLayout", "mc_setCountDown",
      "mc_cleanCountDown", "mc_extendMeetingTime", "mc_setShareAnnotationConfig", "mc_cleanShareMedia"};
  return kHost.count(fn) != 0;
}

// Leaves the room: the others see 37 "remove"; the host role passes to the earliest member left.
void leaveRoom(Room& room, Session& s) {
  room.members.erase(s.userId);
  const std::string id = idText(s.userId), name = nameOf(s.meetingId, s.userId);
  toAll(room, 37, {std::string("remove"), std::string("offline"), id, name});
  if (room.sharer == s.userId) room.sharer = 0;
  if (room.host == s.userId) {
    room.host = 0;
    Session* next = nullptr;
    for (auto& [uid, m] : room.members)
      if (!next || m->joinTime < next->joinTime) next = m;
    if (next) {
      room.host = next->userId;
      toAll(room, 19, {idText(next->userId), nameOf(next->meetingId, next->userId)});
    }
  }
}

json recordInfo(const Room& room) { return json{{"Status", room.recordStatus}}; }

json recordStatusText(const Room& room, const Session& s, const std::string& origin) {
  const json who{{"nid", idText(s.userId)}, {"name", nameOf(s.meetingId, s.userId)}};
  return json{{"creator", who}, {"owner", who}, {"origin", origin}, {"newStatus", room.recordStatus},
              {"extraOperation", ""}, {"timestamp", static_cast<int64_t>(clock::nowMs())},
              {"cumulativeSeconds", 0}};
}

// The waiting members as the client reads them: the id as decimal text, the name, the join stamp.
json waitingJson(const Room& room) {
  json arr = json::array();
  for (const auto& w : room.waiting) arr.push_back({{"Id", idText(w.userId)}, {"Name", w.name}, {"JoinTime", w.joinTime}});
  return arr;
}

// The waiting room's information: "state" 1 while it is open; the meeting as text and, when it is
// a decimal number, as a number too.
json waitingRoomInfo(const Room& room, const std::string& meetingId) {
  uint64_t mid = 0;
  if (!parseUserId(meetingId.c_str(), &mid)) mid = 0;
  const auto n = static_cast<int64_t>(room.waiting.size());
  return json{{"termId", 0},
              {"since", room.waitingSince},
              {"state", room.waitingOpen ? 1 : 0},
              {"creator", room.waitingCreator ? idText(room.waitingCreator) : std::string()},
              {"cid", meetingId},
              {"mid", mid},
              {"totalWaitingMembers", n},
              {"onlineWaitingMembers", n}};
}

// ---- requests ----

int64_t connect(Session& s, std::initializer_list<Arg> a) {
  auto& srv = server();
  const Arg* v = a.begin();
  if (s.state == State::Connecting || s.state == State::Connected) return MC_ERR_BUSY;
  uint64_t userId = 0;
  const std::string url = v[2].str();
  if (!v[0].t || !*v[0].t || !parseUserId(v[1].t, &userId) || !v[3].t) return MC_ERR_ARGUMENT;
  if (url.rfind("wss://", 0) != 0) {
    // Never send a token over a plain or unknown scheme.
    libLog(&s, "W", "connect refused: only wss:// addresses are accepted");
    to(&s, 2, {int64_t{MC_ERR_ARGUMENT}, std::string("only wss:// addresses are accepted")});
    return MC_ERR_ARGUMENT;
  }
  s.meetingId = v[0].str();
  s.userId = userId;
  s.url = url;
  s.token = v[3].str();
  libLog(&s, "I", "connect meeting=" + s.meetingId + " user=" + idText(userId) + " url=" + url);
  const int delay = srv.settings.connectDelayMs;
  Room& room = srv.rooms[s.meetingId];
  if (srv.refusedTokens.count(s.token) || room.blacklist.count(userId)) {
    libLog(&s, "W", "join refused by the server");
    to(&s, 2, {int64_t{1003}, std::string("join refused")}, delay);
    s.state = State::New;
    return MC_OK;
  }
  if (auto old = room.members.find(userId); old != room.members.end() && old->second != &s) {
    // The same user on another session: the older one is signed off.
    Session* prev = old->second;
    prev->state = State::Ended;
    room.members.erase(old);
    to(prev, 2, {int64_t{2004}, std::string("signed in elsewhere")});
  }
  s.state = State::Connected;
  s.joinTime = static_cast<int64_t>(clock::nowMs());
  if (room.host == 0) room.host = userId;
  room.members[userId] = &s;
  to(&s, 0, {}, delay);
  to(&s, 36, {memberList(room).dump(-1, ' ', false, kReplaceCut)}, delay);
  to(&s, 7, {room.config.dump(-1, ' ', false, kReplaceCut)}, delay);
  const json self = memberJson(room, s);
  for (auto& [id, m] : room.members)
    if (m != &s) to(m, 37, {std::string("add"), self.dump(-1, ' ', false, kReplaceCut), idText(userId), nameOf(s.meetingId, userId)});
  return MC_OK;
}

void endMeeting(Session& s, Room& room) {
  to(&s, 8, {std::string("CLoseMeeting")});
  s.state = State::Ended;
  for (auto& [id, m] : room.members) {
    if (m == &s) continue;
    m->state = State::Ended;
    to(m, 2, {int64_t{2002}, std::string("the meeting was closed")});
  }
  const std::string meetingId = s.meetingId;
  server().rooms.erase(meetingId);
  orvortc::sim::closeRoom(meetingId, orvortc::kRtcServerClosed);
}

// One request being answered: the member making it, its room and the call's arguments. `param`
// is the route's value for requests that share a handler.
struct Request {
  Session& s;
  Room& room;
  const char* fn;
  const Arg* a;
  int param;
  std::string self, selfName;
  bool host;

  Session* target(int k) const { return memberById(room, a[k].t); }
  int64_t refuse(int64_t code, const char* why) const {
    to(&s, 9, {methodName(fn), code, std::string(why)});
    return MC_OK;
  }
  int64_t noTarget() const { return refuse(404, "no such member"); }
  int64_t hostOnly() const { return refuse(403, "host rights required"); }
};

int64_t onLeave(Request& r) {
  to(&r.s, 8, {std::string("Hangup")});
  r.s.state = State::Left;
  leaveRoom(r.room, r.s);
  return MC_OK;
}

int64_t onEndMeeting(Request& r) {
  endMeeting(r.s, r.room);
  return MC_OK;
}

int64_t onSetTitle(Request& r) {
  r.room.title = r.a[0].str();
  toAll(r.room, 10, {r.room.title});
  return MC_OK;
}

int64_t onSetHost(Request& r) {
  Session* t = r.target(0);
  if (!t) return r.noTarget();
  r.room.host = t->userId;
  toAll(r.room, 19, {idText(t->userId), nameOf(t->meetingId, t->userId)});
  return MC_OK;
}

// A member may mute itself; anyone else needs the host.
int64_t onMuteMicrophone(Request& r) {
  Session* t = r.target(0);
  if (!t) return r.noTarget();
  if (t != &r.s && !r.host) return r.hostOnly();
  to(t, 3, {});
  return MC_OK;
}

// A host's request to one member: the member gets the entry `param`.
int64_t onToMember(Request& r) {
  Session* t = r.target(0);
  if (!t) return r.noTarget();
  to(t, r.param, {});
  return MC_OK;
}

// A host's request to everyone else: they get the entry `param`.
int64_t onToOthers(Request& r) {
  toAll(r.room, r.param, {}, &r.s);
  return MC_OK;
}

// A member's own microphone (0), camera (1) or speaker (2) status.
int64_t onUploadStatus(Request& r) {
  static const char* const kMedia[] = {"microphone", "camera", "speaker"};
  static std::string Session::*const kField[] = {&Session::micStatus, &Session::cameraStatus, &Session::speakerStatus};
  const std::string status = r.a[0].str();
  r.s.*kField[r.param] = status;
  toAll(r.room, 38, {r.self, r.selfName, std::string(kMedia[r.param]), status}, &r.s);
  return MC_OK;
}

int64_t onSetMeetingConfig(Request& r) {
  json patch = parseClientJson(r.a[0].str());
  if (!patch.is_object()) return r.refuse(400, "configuration is no JSON object");
  r.room.config.update(patch);
  toAll(r.room, 7, {r.room.config.dump(-1, ' ', false, kReplaceCut)});
  return MC_OK;
}

// The server names the sender itself: a text cannot speak for another member.
int64_t onBroadcastMessage(Request& r) {
  toAll(r.room, 21, {r.self, r.a[0].str()}, &r.s);
  return MC_OK;
}

int64_t onCheckMessageWords(Request& r) {
  const std::string text = r.a[3].str();
  WordCheck wc{server().settings.wordCheckDelayMs, 0};
  if (auto it = server().wordChecks.find(text); it != server().wordChecks.end()) wc = it->second;
  const json result{{"invalidWords", wc.invalidWords}, {"message", text}};
  to(&r.s, 75, {r.a[0].u, result.dump(-1, ' ', false, kReplaceCut)}, wc.delayMs);
  return MC_OK;
}

int64_t onRemoveMember(Request& r) {
  Session* t = r.target(0);
  if (!t) return r.noTarget();
  if (r.a[1].i) r.room.blacklist.insert(t->userId);
  t->state = State::Ended;
  to(t, 2, {int64_t{2001}, std::string("removed by the host")});
  leaveRoom(r.room, *t);
  orvortc::sim::kick(t->meetingId, t->userId, orvortc::kRtcKicked);
  return MC_OK;
}

int64_t onSetHandsUp(Request& r) {
  r.s.handsUp = r.a[0].i != 0;
  toAll(r.room, 20, {r.self, r.selfName, r.s.handsUp ? 1 : 0, 0});
  return MC_OK;
}

int64_t onCleanHandsUp(Request& r) {
  Session* t = r.target(0);
  if (!t) return r.noTarget();
  if (t != &r.s && !r.host) return r.hostOnly();
  t->handsUp = false;
  toAll(r.room, 20, {idText(t->userId), nameOf(t->meetingId, t->userId), 0, r.a[1].i ? 1 : 0});
  return MC_OK;
}

int64_t onCleanHandsUpAll(Request& r) {
  for (auto& [id, m] : r.room.members) {
    if (!m->handsUp) continue;
    m->handsUp = false;
    toAll(r.room, 20, {idText(id), nameOf(m->meetingId, id), 0, 1});
  }
  return MC_OK;
}

int64_t onModifyNickName(Request& r) {
  Session* t = r.target(0);
  if (!t) return r.noTarget();
  if (t != &r.s && !r.host) return r.hostOnly();
  toAll(r.room, 39, {idText(t->userId), r.a[1].str(), 0});
  return MC_OK;
}

int64_t onSetSpeakerLayout(Request& r) {
  Session* t = r.target(0);
  if (!t) return r.noTarget();
  r.room.speakerLayout = t->userId;
  toAll(r.room, 11, {idText(t->userId), nameOf(t->meetingId, t->userId), r.a[1].i ? 1 : 0});
  return MC_OK;
}

int64_t onSetFocusLayout(Request& r) {
  Session* t = r.target(0);
  if (!t) return r.noTarget();
  r.room.focusLayout = t->userId;
  toAll(r.room, 12, {idText(t->userId), nameOf(t->meetingId, t->userId)});
  return MC_OK;
}

// The speaker layout (entry 13) or the focus layout (entry 14) ends.
int64_t onCancelLayout(Request& r) {
  uint64_t& who = r.param == 13 ? r.room.speakerLayout : r.room.focusLayout;
  const uint64_t was = who;
  who = 0;
  toAll(r.room, r.param, {idText(was), nameOf(r.s.meetingId, was)});
  return MC_OK;
}

// Content (param 0) or the whiteboard (1).
int64_t onStartShare(Request& r) {
  const bool board = r.param == 1;
  if (r.room.sharer != 0 && r.room.sharer != r.s.userId) {
    to(&r.s, board ? 40 : 41, {int64_t{409}, std::string("another member is sharing")});
    return MC_OK;
  }
  r.room.sharer = r.s.userId;
  r.room.whiteboardShare = board;
  const Arg* a = r.a;
  if (board)
    toAll(r.room, 17, {r.self, r.selfName, static_cast<int>(a[1].i), static_cast<int>(a[2].i)});
  else
    toAll(r.room, 15, {r.self, r.selfName, static_cast<int>(a[1].i), a[2].str(), a[3].str(), static_cast<int>(a[4].i),
                       static_cast<int>(a[5].i)});
  return MC_OK;
}

// The sharer stops its own share (param 0); the host ends anyone's (1).
int64_t onStopShare(Request& r) {
  if (r.room.sharer == 0 || (r.param == 0 && r.room.sharer != r.s.userId)) return MC_OK;
  const uint64_t who = r.room.sharer;
  r.room.sharer = 0;
  toAll(r.room, r.room.whiteboardShare ? 18 : 16, {idText(who), nameOf(r.s.meetingId, who)});
  return MC_OK;
}

// Start (0), stop (1), pause (2) or resume (3) the recording.
int64_t onRecord(Request& r) {
  static const char* const kActions[] = {"start", "stop", "pause", "resume"};
  const std::string action = kActions[r.param];
  r.room.recordStatus = action == "stop" ? "stop" : action == "pause" ? "pause" : "recording";
  to(&r.s, 45, {1, action, int64_t{0}, std::string("")});
  toAll(r.room, 42, {recordStatusText(r.room, r.s, "cloud").dump(-1, ' ', false, kReplaceCut), 0});
  return MC_OK;
}

int64_t onStartShareAnnotation(Request& r) {
  ++r.room.annotators;
  to(&r.s, 26, {1, int64_t{r.room.annotators}, int64_t{10}, std::string("")});
  return MC_OK;
}

int64_t onStopShareAnnotation(Request& r) {
  if (r.room.annotators > 0) --r.room.annotators;
  return MC_OK;
}

int64_t onSetShareAnnotationConfig(Request& r) {
  toAll(r.room, 27, {r.a[0].i ? 1 : 0, r.a[1].i ? 1 : 0});
  return MC_OK;
}

int64_t onOpenWaitingRoom(Request& r) {
  r.room.waitingOpen = true;
  r.room.waitingSince = static_cast<int64_t>(clock::nowMs());
  r.room.waitingCreator = r.s.userId;
  toAll(r.room, 71, {json{{"alwaysApprove", r.a[0].i}}.dump(-1, ' ', false, kReplaceCut)});
  return MC_OK;
}

int64_t onCloseWaitingRoom(Request& r) {
  r.room.waitingOpen = false;
  toAll(r.room, 72, {json{{"operation", r.a[0].i}}.dump(-1, ' ', false, kReplaceCut), std::string("")});
  return MC_OK;
}

int64_t onCleanWaitingRoom(Request& r) {
  r.room.waiting.clear();
  toAll(r.room, 70, {std::string("clean"), waitingJson(r.room).dump(-1, ' ', false, kReplaceCut)});
  return MC_OK;
}

int64_t onMoveToWaitingRoom(Request& r) {
  Session* t = r.target(0);
  if (!t) return r.noTarget();
  r.room.waiting.push_back({t->userId, nameOf(t->meetingId, t->userId), static_cast<int64_t>(clock::nowMs())});
  t->state = State::Ended;
  to(t, 2, {int64_t{2006}, std::string("moved to the waiting room")});
  leaveRoom(r.room, *t);
  toAll(r.room, 69, {std::string("add"), idText(t->userId), nameOf(t->meetingId, t->userId), std::string("windows"), std::string("")});
  return MC_OK;
}

// A waiting member is let in or sent away: either way it leaves the waiting list.
int64_t onTakeWaiting(Request& r) {
  Room& room = r.room;
  uint64_t id = 0;
  auto it = parseUserId(r.a[0].t, &id) ? std::find_if(room.waiting.begin(), room.waiting.end(), [&](const Waiting& w) { return w.userId == id; })
                                       : room.waiting.end();
  if (it == room.waiting.end()) {
    to(&r.s, 74, {json{{"nid", r.a[0].str()}, {"name", ""}}.dump(-1, ' ', false, kReplaceCut)});
    return MC_OK;
  }
  const Waiting w = *it;
  room.waiting.erase(it);
  toAll(room, 69, {std::string("remove"), idText(w.userId), w.name, std::string("windows"), std::string("")});
  return MC_OK;
}

int64_t onSearchWaitingRoomMember(Request& r) {
  json found = json::array();
  const std::string key = r.a[0].str();
  for (const auto& w : r.room.waiting)
    if (w.name.find(key) != std::string::npos || idText(w.userId).find(key) != std::string::npos)
      found.push_back({{"nid", idText(w.userId)}, {"platform", "windows"}});
  to(&r.s, 73, {found.dump(-1, ' ', false, kReplaceCut)});
  return MC_OK;
}

int64_t onRemoveDocuments(Request& r) {
  Room& room = r.room;
  json codes = parseClientJson(r.a[0].str());
  if (!codes.is_array()) {
    to(&r.s, 64, {int64_t{400}, std::string("document codes are no JSON array")});
    return MC_OK;
  }
  for (const auto& c : codes) {
    if (!c.is_string()) continue;
    const std::string code = c.get<std::string>();
    auto it = std::find_if(room.documents.begin(), room.documents.end(), [&](const auto& d) { return d.first == code; });
    if (it == room.documents.end()) continue;
    const json doc{{"docCode", it->first}, {"name", it->second}};
    room.documents.erase(it);
    to(&r.s, 53, {json{{"docCode", code}, {"operatorCode", r.self}}.dump(-1, ' ', false, kReplaceCut)});
    toAll(room, 55, {doc.dump(-1, ' ', false, kReplaceCut)});
  }
  return MC_OK;
}

int64_t onSetCountDown(Request& r) {
  const Arg* a = r.a;
  toAll(r.room, 66, {a[0].str(), a[1].str(), static_cast<int>(a[2].i), a[3].str(), int64_t{a[2].i} * 60,
                     static_cast<int64_t>(clock::nowMs()), r.self, r.selfName});
  return MC_OK;
}

int64_t onCleanCountDown(Request& r) {
  toAll(r.room, 67, {0, int64_t{0}, static_cast<int64_t>(clock::nowMs()), r.self, r.selfName});
  return MC_OK;
}

int64_t onExtendMeetingTime(Request& r) {
  to(&r.s, 44, {1, int64_t{0}, std::string("")});
  toAll(r.room, 46, {int64_t{r.a[0].i}, static_cast<int64_t>(clock::nowMs() / 1000) + r.a[0].i,
                     static_cast<int>(r.a[1].i), std::string("")});
  return MC_OK;
}

int64_t onGetMeetingDetail(Request& r) {
  const json detail{{"shareCopy", "Meeting " + r.s.meetingId + ": " + r.room.title}, {"content", r.room.title}};
  to(&r.s, 65, {detail.dump(-1, ' ', false, kReplaceCut)});
  return MC_OK;
}

int64_t onAddMemberToContacts(Request& r) {
  json ids = parseClientJson(r.a[0].str());
  const bool ok = ids.is_array();
  to(&r.s, 28, {ok ? 1 : 0, int64_t{ok ? 0 : 400}, std::string(ok ? "" : "user ids are no JSON array")});
  return MC_OK;
}

// The requests that raise events, by name, with the value their handler reads as `param`.
struct Route {
  int64_t (*handler)(Request&);
  int param = 0;
};

const std::map<std::string_view, Route>& routes() {
  static const std::map<std::string_view, Route> kRoutes = {
      {"mc_leave", {onLeave}},
      {"mc_LeaveExt", {onLeave}},
      {"mc_endMeeting", {onEndMeeting}},
      {"mc_endMeetingExt", {onEndMeeting}},
      {"mc_setTitle", {onSetTitle}},
      {"mc_setHost", {onSetHost}},
      {"mc_muteMicrophone", {onMuteMicrophone}},
      {"mc_muteCamera", {onToMember, 4}},
      {"mc_requestOpenMicrophone", {onToMember, 5}},
      {"mc_requestOpenCamera", {onToMember, 6}},
      {"mc_closeSpeaker", {onToMember, 61}},
      {"mc_muteMicrophoneAll", {onToOthers, 3}},
      {"mc_unMuteMicrophoneAll", {onToOthers, 5}},
      {"mc_closeSpeakerAll", {onToOthers, 61}},
      {"mc_openSpeakerAll", {onToOthers, 62}},
      {"mc_uploadMicrophoneStatus", {onUploadStatus, 0}},
      {"mc_uploadCameraStatus", {onUploadStatus, 1}},
      {"mc_uploadSpeakerStatus", {onUploadStatus, 2}},
      {"mc_setMeetingConfig", {onSetMeetingConfig}},
      {"mc_broadcastMessage", {onBroadcastMessage}},
      {"mc_checkMessageWords", {onCheckMessageWords}},
      {"mc_removeMember", {onRemoveMember}},
      {"mc_setHandsUp", {onSetHandsUp}},
      {"mc_cleanHandsUp", {onCleanHandsUp}},
      {"mc_cleanHandsUpAll", {onCleanHandsUpAll}},
      {"mc_modifyNickName", {onModifyNickName}},
      {"mc_setSpeakerLayout", {onSetSpeakerLayout}},
      {"mc_setFocusLayout", {onSetFocusLayout}},
      {"mc_cancelSpeakerLayout", {onCancelLayout, 13}},
      {"mc_cancelFocusLayout", {onCancelLayout, 14}},
      {"mc_startShareContent", {onStartShare, 0}},
      {"mc_startShareWhiteboard", {onStartShare, 1}},
      {"mc_stopShareMedia", {onStopShare, 0}},
      {"mc_cleanShareMedia", {onStopShare, 1}},
      {"mc_startRecord", {onRecord, 0}},
      {"mc_stopRecord", {onRecord, 1}},
      {"mc_pauseRecord", {onRecord, 2}},
      {"mc_resumeRecord", {onRecord, 3}},
      {"mc_startShareAnnotation", {onStartShareAnnotation}},
      {"mc_stopShareAnnotation", {onStopShareAnnotation}},
      {"mc_setShareAnnotationConfig", {onSetShareAnnotationConfig}},
      {"mc_openWaitingRoom", {onOpenWaitingRoom}},
      {"mc_closeWaitingRoom", {onCloseWaitingRoom}},
      {"mc_cleanWaitingRoom", {onCleanWaitingRoom}},
      {"mc_removeMeetingMemberToWaitingRoom", {onMoveToWaitingRoom}},
      {"mc_allowWaitingMemberJoinMeeting", {onTakeWaiting}},
      {"mc_removeWaitingMember", {onTakeWaiting}},
      {"mc_searchWaitingRoomMember", {onSearchWaitingRoomMember}},
      {"mc_removeDocuments", {onRemoveDocuments}},
      {"mc_setCountDown", {onSetCountDown}},
      {"mc_cleanCountDown", {onCleanCountDown}},
      {"mc_extendMeetingTime", {onExtendMeetingTime}},
      {"mc_getMeetingDetail", {onGetMeetingDetail}},
      {"mc_addMemberToContacts", {onAddMemberToContacts}},
  };
  return kRoutes;
}

int64_t request(Session& s, const char* fn, std::initializer_list<Arg> args) {
  const std::string_view f(fn);
  Room* roomPtr = s.state == State::Connected ? roomOf(s) : nullptr;
  if (!roomPtr) return MC_ERR_STATE;  // not connected, or after its own leave or end
  Room& room = *roomPtr;
  libLog(&s, "D", std::string("request ") + fn);
  Request r{s, room, fn, args.begin(), 0, idText(s.userId), nameOf(s.meetingId, s.userId), room.host == s.userId};
  if (needsHost(f) && !r.host) return r.hostOnly();
  const auto& table = routes();
  auto it = table.find(f);
  if (it == table.end()) return MC_OK;  // everything else is accepted without an event
  r.param = it->second.param;
  return it->second.handler(r);
}

int64_t countQuery(Session& s, std::string_view f) {
  Room* room = s.state == State::Connected ? roomOf(s) : nullptr;
  if (!room) return 0;
  if (f == "mc_getOnlineCount") return static_cast<int64_t>(room->members.size());
  if (f == "mc_getWaitingMemberCount") return static_cast<int64_t>(room->waiting.size());
  return 0;  // create type, time difference, votes, anonymous, long-term: 0 unless programmed
}

}  // namespace

const char* stateName(State s) {
  switch (s) {
    case State::New: return "new";
    case State::Connecting: return "connecting";
    case State::Connected: return "connected";
    case State::Left: return "left";
    case State::Ended: return "ended";
  }
  return "?";
}

void libLog(Session* s, const char* level, std::string message) {
  server().logLines.push_back(std::string(level) + " " + message);
  if (s) s->post(Item{-1, {}, level, std::move(message)}, 0);
}

// ---- the C functions' common path ----

int64_t dispatch(const char* fn, mc_handle h, std::initializer_list<Arg> args) {
  auto& srv = server();
  std::shared_ptr<Session> s;
  bool closedBefore = false;
  {
    std::lock_guard lock(srv.mu);
    srv.calls.push_back({h, fn, formatArgs(fn, args)});
    int64_t programmed = 0;
    if (takeNext(srv.nextResults, fn, &programmed)) return programmed;
    auto it = srv.sessions.find(h);
    if (it == srv.sessions.end()) {
      // Closing a closed session again is harmless; a handle never issued is refused.
      const bool issued = h >= kFirstHandle && h < srv.nextId;
      if (std::strcmp(fn, "mc_close") != 0 || !issued) return MC_ERR_HANDLE;
      closedBefore = true;
    }
  }
  if (closedBefore) {
    // It closed itself from a callback that may still run: wait for it, as for any close.
    srv.joinReaped(h);
    return MC_OK;
  }
  {
    std::lock_guard lock(srv.mu);
    auto it = srv.sessions.find(h);
    if (it == srv.sessions.end()) return std::strcmp(fn, "mc_close") == 0 ? MC_OK : MC_ERR_HANDLE;  // closed meanwhile
    s = it->second;
    const std::string_view f(fn);
    const Arg* a = args.begin();
    if (f == "mc_setLocalCameraMicrophoneStatus") {
      const std::string cam = a[0].str(), mic = a[1].str();
      auto valid = [](const std::string& v) { return v == "open" || v == "close"; };
      if (!valid(cam) || !valid(mic)) return MC_ERR_ARGUMENT;
      s->cameraStatus = cam;
      s->micStatus = mic;
      return MC_OK;
    }
    if (f == "mc_init") {
      s->clientInfo.clear();
      for (int k = 0; k < 6; ++k) s->clientInfo.push_back(a[k].str());
      s->options = a[6].str();
      return MC_OK;
    }
    if (f == "mc_connect") return connect(*s, args);
    if (f == "mc_setConnectTimeout") {
      s->connectTimeout = a[0].i;
      return MC_OK;
    }
    if (f != "mc_close") {
      if (f.find("mc_get") == 0 || f == "mc_isAnonymous" || f == "mc_isLongTermMeeting") {
        if (f != "mc_getMeetingDetail") return countQuery(*s, f);
      }
      return request(*s, fn, args);
    }
    // mc_close: the room forgets the member; the session ends.
    srv.sessions.erase(it);
    if (s->state == State::Connected) {
      if (Room* room = roomOf(*s)) leaveRoom(*room, *s);
    }
  }
  const bool wasConnected = s->state == State::Connected;
  s->state = State::Ended;
  if (s->onOwnThread()) {
    s->close(nullptr);
    std::lock_guard lock(srv.mu);
    srv.reaped.emplace_back(h, s->takeThread());
    return MC_OK;
  }
  const Item last{2, {int64_t{1000}, std::string("connection closed")}, {}, {}};
  s->close(wasConnected ? &last : nullptr);
  srv.joinReaped();
  return MC_OK;
}

int query(const char* fn, mc_handle h, const char* text, char* buffer, int size) {
  auto& srv = server();
  std::lock_guard lock(srv.mu);
  srv.calls.push_back({h, fn, (text ? quoted(text) + ", " : std::string()) + "buffer[" + std::to_string(size) + "]"});
  int64_t programmed = 0;
  if (takeNext(srv.nextResults, fn, &programmed)) return static_cast<int>(programmed);
  if (!buffer || size <= 0) return MC_ERR_ARGUMENT;
  auto put = [&](const std::string& bytes, bool terminate) {
    const std::size_t n = std::min<std::size_t>(bytes.size(), static_cast<std::size_t>(size));
    std::memcpy(buffer, bytes.data(), n);
    if (n < static_cast<std::size_t>(size)) buffer[n] = '\0';
    else if (terminate) buffer[size - 1] = '\0';
  };
  if (auto it = srv.nextAnswers.find(std::string_view(fn)); it != srv.nextAnswers.end() && !it->second.empty()) {
    put(it->second.front(), false);
    it->second.erase(it->second.begin());
    return MC_OK;
  }
  auto sit = srv.sessions.find(h);
  if (sit == srv.sessions.end()) return MC_ERR_HANDLE;
  Session& s = *sit->second;
  Room* room = s.state == State::Connected ? roomOf(s) : nullptr;
  if (!room) return MC_ERR_STATE;
  const std::string_view f(fn);
  std::string answer;
  if (f == "mc_getHostId") answer = room->host ? idText(room->host) : "";
  else if (f == "mc_getMeetingConfig") answer = room->config.dump(-1, ' ', false, kReplaceCut);
  else if (f == "mc_getMember") {
    Session* m = memberById(*room, text);
    if (!m) return MC_ERR_ARGUMENT;
    answer = memberJson(*room, *m).dump(-1, ' ', false, kReplaceCut);
  } else if (f == "mc_getRecordInfo") answer = recordInfo(*room).dump(-1, ' ', false, kReplaceCut);
  else if (f == "mc_getWaitingMembers") answer = waitingJson(*room).dump(-1, ' ', false, kReplaceCut);
  else if (f == "mc_getWaitingRoomInfo") answer = waitingRoomInfo(*room, s.meetingId).dump(-1, ' ', false, kReplaceCut);
  // An answer that does not fit is not handed over as if whole: the call answers the size it needs
  // (its bytes and the terminator), and the buffer holds as much as fits, terminated, so a caller
  // that looks only for a full buffer asks again too.
  put(answer, true);
  if (answer.size() >= static_cast<std::size_t>(size))
    return static_cast<int>(std::min<std::size_t>(answer.size() + 1, std::size_t{INT_MAX}));
  return MC_OK;
}

mc_handle newSession() {
  auto& srv = server();
  srv.joinReaped();
  std::lock_guard lock(srv.mu);
  srv.calls.push_back({0, "mc_new_controlSignal", ""});
  int64_t programmed = 0;
  if (takeNext(srv.nextResults, "mc_new_controlSignal", &programmed)) return static_cast<mc_handle>(programmed);
  const mc_handle id = srv.nextId++;
  auto s = std::make_shared<Session>(id);
  s->start(s);
  srv.sessions[id] = s;
  return id;
}

int registerTable(mc_handle h, const EventCallBackTable* table, void* user, const mc_log_callback* log, void* logUser, bool isLog) {
  auto& srv = server();
  std::lock_guard lock(srv.mu);
  char ptr[64];
  std::snprintf(ptr, sizeof ptr, "%p, %p", isLog ? static_cast<const void*>(log) : static_cast<const void*>(table), user);
  srv.calls.push_back({h, isLog ? "mc_setLogCallBck" : "mc_set_eventCallBack", ptr});
  int64_t programmed = 0;
  if (takeNext(srv.nextResults, isLog ? "mc_setLogCallBck" : "mc_set_eventCallBack", &programmed)) return static_cast<int>(programmed);
  auto it = srv.sessions.find(h);
  if (it == srv.sessions.end()) return MC_ERR_HANDLE;
  if (isLog) it->second->setLog(log, logUser);
  else it->second->setTable(table, user);
  return MC_OK;
}

// ---- test control ----

namespace simimpl {

void configure(const sim::Settings& s) {
  std::lock_guard lock(server().mu);
  server().settings = s;
}
sim::Settings settings() {
  std::lock_guard lock(server().mu);
  return server().settings;
}
void reset() {
  auto& srv = server();
  srv.closeAll();
  std::lock_guard lock(srv.mu);
  srv.refusedTokens.clear();
  srv.wordChecks.clear();
  srv.settings = {};
  srv.calls.clear();
  srv.nextResults.clear();
  srv.nextAnswers.clear();
  srv.logLines.clear();
}
std::vector<sim::Call> calls(mc_handle h) {
  std::lock_guard lock(server().mu);
  std::vector<sim::Call> out;
  for (const auto& c : server().calls)
    if (h == 0 || c.handle == h) out.push_back(c);
  return out;
}
void clearCalls() {
  std::lock_guard lock(server().mu);
  server().calls.clear();
}
void setNextResult(std::string_view fn, int64_t result) {
  std::lock_guard lock(server().mu);
  server().nextResults[std::string(fn)].push_back(result);
}
void setNextAnswer(std::string_view fn, std::string bytes) {
  std::lock_guard lock(server().mu);
  server().nextAnswers[std::string(fn)].push_back(std::move(bytes));
}
bool inject(mc_handle h, Item item, int delayMs) {
  std::lock_guard lock(server().mu);
  auto it = server().sessions.find(h);
  if (it == server().sessions.end()) return false;
  it->second->post(std::move(item), delayMs);
  return true;
}
void refuseToken(const std::string& token) {
  std::lock_guard lock(server().mu);
  server().refusedTokens.insert(token);
}
bool setUserValue(mc_handle h, void* user) {
  std::lock_guard lock(server().mu);
  auto it = server().sessions.find(h);
  if (it == server().sessions.end()) return false;
  it->second->setUser(user);
  return true;
}
void setHost(const std::string& meetingId, uint64_t userId) {
  std::lock_guard lock(server().mu);
  server().rooms[meetingId].host = userId;
}
void scriptWordCheck(const std::string& text, int delayMs, int invalidWords) {
  std::lock_guard lock(server().mu);
  server().wordChecks[text] = {delayMs, invalidWords};
}
void setRoomConfig(const std::string& meetingId, const std::string& text) {
  std::lock_guard lock(server().mu);
  json j = parseClientJson(text);
  server().rooms[meetingId].config = j.is_object() ? j : json::object();
}
void addDocument(const std::string& meetingId, const std::string& code, const std::string& name) {
  std::lock_guard lock(server().mu);
  Room& room = server().rooms[meetingId];
  room.documents.emplace_back(code, name);
  const json doc{{"docCode", code}, {"name", name}};
  toAll(room, 56, {doc.dump(-1, ' ', false, kReplaceCut)});
}
sim::SessionInfo session(mc_handle h) {
  std::lock_guard lock(server().mu);
  sim::SessionInfo info;
  auto it = server().sessions.find(h);
  if (it == server().sessions.end()) return info;
  const Session& s = *it->second;
  info.exists = true;
  info.state = stateName(s.state);
  info.meetingId = s.meetingId;
  info.url = s.url;
  info.userId = s.userId;
  info.cameraStatus = s.cameraStatus;
  info.micStatus = s.micStatus;
  info.clientInfo = s.clientInfo;
  info.options = s.options;
  info.connectTimeout = s.connectTimeout;
  return info;
}
int openSessions() {
  std::lock_guard lock(server().mu);
  return static_cast<int>(server().sessions.size());
}
uint64_t hostOf(const std::string& meetingId) {
  std::lock_guard lock(server().mu);
  auto it = server().rooms.find(meetingId);
  return it == server().rooms.end() ? 0 : it->second.host;
}
std::vector<uint64_t> membersOf(const std::string& meetingId) {
  std::lock_guard lock(server().mu);
  std::vector<uint64_t> out;
  auto it = server().rooms.find(meetingId);
  if (it != server().rooms.end())
    for (const auto& [id, s] : it->second.members) out.push_back(id);
  return out;
}
std::string roomConfig(const std::string& meetingId) {
  std::lock_guard lock(server().mu);
  auto it = server().rooms.find(meetingId);
  return it == server().rooms.end() ? std::string() : it->second.config.dump(-1, ' ', false, kReplaceCut);
}
std::vector<std::string> logLines() {
  std::lock_guard lock(server().mu);
  return server().logLines;
}
void injectLog(mc_handle h, bool* ok, std::string level, std::string message) {
  std::lock_guard lock(server().mu);
  auto it = server().sessions.find(h);
  *ok = it != server().sessions.end();
  if (*ok) libLog(it->second.get(), level.c_str(), std::move(message));
}

}  // namespace simimpl

}  // namespace sessionkit::detail
