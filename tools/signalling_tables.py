#!/usr/bin/env python3
# Writes the files that follow from the signalling tables: the C header of the meeting-control
# library stand-in, its request functions and entry invoker, the wrapper's receiver interface and
# callback table, and the recording receivers of the tests. Run from anywhere:
#   tools/signalling_tables.py [repository root]
import os, re, sys

# Entries of the callback table: (number, C name, signature) ; signature letters: i int, L int64, U uint64, t text; None = empty
ENTRIES = {
0:("OnConnectSuccess",""),
2:("OnDisConnect","Lt"),
3:("OnMuteMicrophone",""),
4:("OnMuteCamera",""),
5:("OnRequestOpenMicrophone",""),
6:("OnRequestOpenCamera",""),
7:("OnMeetingConfigUpdate","t"),
8:("OnMeetingControlSendSuccess","t"),
9:("OnMeetingControlSendFailed","tLt"),
10:("OnMeetingTitleChanged","t"),
11:("OnSetSpeakerLayout","tti"),
12:("OnSetFocusLayout","tt"),
13:("OnCancelSpeakerLayout","tt"),
14:("OnCancelFocusLayout","tt"),
15:("OnContentShareStarted","ttittii"),
16:("OnContentShareStopped","tt"),
17:("OnWhiteboardShareStarted","ttii"),
18:("OnWhiteboardShareStopped","tt"),
19:("OnHostChanged","tt"),
20:("OnHandsUp","ttii"),
21:("OnBroadcastMessage","tt"),
24:("OnReconnect",""),
25:("OnReconnectSuccess",""),
26:("OnStartShareAnnotation","iLLt"),
27:("OnAnnotationConfigUpdate","ii"),
28:("OnAddMemberToContactsResult","iLt"),
29:("OnVoteStart","t"),
30:("OnVoteAmountChanged","tL"),
31:("OnVoteDelete","t"),
32:("OnVoteEnd","t"),
33:("OnVotePublish","t"),
34:("OnVoteCancelPublish","t"),
35:("OnVoteCancel","t"),
36:("OnMemberListReceived","t"),
37:("OnMemberChanged","tttt"),
38:("OnMemberMediaStateChanged","tttt"),
39:("OnMemberNameChanged","tti"),
40:("OnStartShareWhiteboardFailed","Lt"),
41:("OnStartShareContentFailed","Lt"),
42:("OnRecordStatusChanged","ti"),
43:("OnCloudRecordEvent","t"),
44:("OnMeetingExtendResult","iLt"),
45:("OnSetRecordResult","itLt"),
46:("OnMeetingTimeExtend","LLit"),
47:("OnUnifiedLayoutChanged","ttttttt"),
49:("OnCancelUnifiedLayout","t"),
53:("OnDeleteDocumentCommandResult","t"),
54:("OnDocumentListReady","t"),
55:("OnDocumentDeleted","t"),
56:("OnDocumentAdded","t"),
61:("OnCloseSpeaker",""),
62:("OnRequestOpenSpeaker",""),
63:("OnBannerStatusChanged","it"),
64:("OnRequestFailed","Lt"),
65:("OnMeetingDetailResult","t"),
66:("OnCountDownNotify","ttitLLtt"),
67:("OnCleanCountDown","iLLtt"),
69:("OnWaitingMemberChanged","ttttt"),
70:("OnWaitingRoomChanged","tt"),
71:("OnWaitingRoomOpened","t"),
72:("OnWaitingRoomClosed","tt"),
73:("OnWaitingRoomSearchResult","t"),
74:("OnWaitingRoomJoinMeetingFailed","t"),
75:("OnCheckSensitiveWordsResult","Ut"),
}
EMPTY = [1,22,23,48,50,51,52,57,58,59,60,68]
assert len(ENTRIES)==64 and len(EMPTY)==12 and set(ENTRIES)|set(EMPTY)==set(range(76))
CT = {'i':'int','L':'int64_t','U':'uint64_t','t':'const char*'}

# mc_ functions: (name, args, ret). args letters: t text, i int, b bool, L int64, U uint64, B buffer(char*,int)
# ret: i int, L int64, H handle
FUNCS = [
("mc_new_controlSignal", None, "H"),
("mc_setLocalCameraMicrophoneStatus","tt","i"),
("mc_init","ttttttt","i"),
("mc_set_eventCallBack","TABLE","i"),
("mc_setLogCallBck","LOG","i"),
("mc_connect","tttt","i"),
("mc_close","","i"),
("mc_endMeeting","","i"),
("mc_leave","","i"),
("mc_LeaveExt","i","i"),
("mc_setConnectTimeout","i","i"),
# actions
("mc_addMemberToContacts","t","i"),
("mc_allowWaitingMemberJoinMeeting","ti","i"),
("mc_broadcastMessage","t","i"),
("mc_cancelFocusLayout","","i"),
("mc_cancelSpeakerLayout","","i"),
("mc_checkMessageWords","Uittt","i"),
("mc_cleanCountDown","","i"),
("mc_cleanHandsUp","tb","i"),
("mc_cleanShareMedia","","i"),
("mc_cleanWaitingRoom","iii","i"),
("mc_closeSpeaker","t","i"),
("mc_closeSpeakerAll","","i"),
("mc_closeWaitingRoom","ii","i"),
("mc_endMeetingExt","i","i"),
("mc_extendMeetingTime","ii","i"),
("mc_setHandsUp","b","i"),
("mc_getMeetingDetail","","i"),
("mc_muteMicrophoneAll","","i"),
("mc_muteMicrophone","t","i"),
("mc_muteCamera","t","i"),
("mc_openSpeakerAll","","i"),
("mc_openWaitingRoom","i","i"),
("mc_pauseRecord","","i"),
("mc_modifyNickName","tt","i"),
("mc_cleanHandsUpAll","","i"),
("mc_removeDocuments","t","i"),
("mc_removeMeetingMemberToWaitingRoom","t","i"),
("mc_removeMember","tb","i"),
("mc_removeWaitingMember","ti","i"),
("mc_requestOpenCamera","t","i"),
("mc_requestOpenMicrophone","t","i"),
("mc_resumeRecord","","i"),
("mc_searchWaitingRoomMember","t","i"),
("mc_setCountDown","ttit","i"),
("mc_setFocusLayout","t","i"),
("mc_setHost","t","i"),
("mc_setMeetingConfig","t","i"),
("mc_setShareAnnotationConfig","bb","i"),
("mc_setSpeakerLayout","tb","i"),
("mc_setTitle","t","i"),
("mc_startShareAnnotation","","i"),
("mc_startRecord","","i"),
("mc_startShareContent","tittii","i"),
("mc_startShareWhiteboard","tii","i"),
("mc_stopShareAnnotation","","i"),
("mc_stopRecord","","i"),
("mc_stopShareMedia","","i"),
("mc_unMuteMicrophoneAll","","i"),
("mc_uploadCameraStatus","tL","i"),
("mc_uploadMicrophoneStatus","t","i"),
("mc_uploadSpeakerStatus","t","i"),
# queries
("mc_getHostId","B","i"),
("mc_getMeetingConfig","B","i"),
("mc_getMember","tB","i"),
("mc_getRecordInfo","B","i"),
("mc_getWaitingMembers","B","i"),
("mc_getWaitingRoomInfo","B","i"),
("mc_getMeetingCreateType","","i"),
("mc_getOnlineCount","","i"),
("mc_getServerTimeDifference","","L"),
("mc_getVoteAmount","","i"),
("mc_getWaitingMemberCount","","i"),
("mc_isAnonymous","","i"),
("mc_isLongTermMeeting","","i"),
]
assert len(FUNCS)==75, len(FUNCS)
OPS = [
("OnConnectSuccess",""),
("OnConnectFailed","Lt"),
("OnDisConnect","Lt"),
("OnMeetingLock","i"),
("OnMuteMicrophone",""),
("OnMuteCamera",""),
("OnRequestOpenCamera",""),
("OnRequestOpenMicrophone",""),
("OnHandsUp","ttib"),
("OnMeetingConfigUpdate","t"),
("OnMeetingControlSendSuccess","t"),
("OnMeetingControlSendFailed","tLt"),
("OnMeetingTitleChanged","t"),
("OnMemberNotify","iii"),
("OnSetSpeakerLayout","ttb"),
("OnSetFocusLayout","tt"),
("OnCancelSpeakerLayout","tt"),
("OnCancelFocusLayout","tt"),
("OnContentShareChanged","ttiiss"),
("OnWhiteboardShareChanged","tti"),
("OnDocumentShareChanged","ttii"),
("OnHostChanged","tt"),
("OnReconnect",""),
("OnReconnectSuccess",""),
("OnBroadcastMessage","tt"),
("OnStartShareAnnotation","bLLt"),
("OnAnnotationConfigUpdate","bb"),
("OnAddMemberToContactsResult","bLt"),
("OnVoteStart","t"),
("OnVoteAmountChanged","tL"),
("OnVoteDelete","t"),
("OnVoteEnd","t"),
("OnMemberListReceived","t"),
("OnDocumentListReady","t"),
("OnDocumentAdded","t"),
("OnDocumentDeleted","t"),
("OnDeleteDocumentCommandResult","t"),
("OnMemberChanged","tttt"),
("OnMemberMediaStateChanged","tttt"),
("OnMemberNameChanged","tti"),
("OnVotePublish","t"),
("OnVoteCancel","t"),
("OnVoteCancelPublish","t"),
("OnStartShareWhiteboardFailed","Lt"),
("OnStartShareContentFailed","Lt"),
("OnRecordStatusChanged","ti"),
("OnMeetingExtendResult","iLt"),
("OnSetRecordResult","itLt"),
("OnMeetingTimeExtend","LLit"),
("OnBannerStatusChanged","bt"),
("OnUnifiedLayoutChanged","ttttttt"),
("OnCancelUnifiedLayout","t"),
("OnCloseSpeaker",""),
("OnRequestOpenSpeaker",""),
("OnRequestFailed","Lt"),
("OnMeetingDetailResult","t"),
("OnCountDownNotify","ttitLLtt"),
("OnCleanCountDown","iLLtt"),
("OnWaitingMemberChanged","ttttt"),
("OnWaitingRoomChanged","tt"),
("OnWaitingRoomOpened","t"),
("OnWaitingRoomClosed","tt"),
("OnWaitingRoomSearchResult","t"),
("OnMeetingServiceNotify","ttt"),
("OnCheckSensitiveWordsResult","Ut"),
("OnCloudRecordEvent","t"),
("OnWaitingRoomJoinMeetingFailed","t"),
]
assert len(OPS)==67
OPT = {'i':'int','L':'int64_t','U':'uint64_t','t':'const char*','b':'bool','s':'const std::string&'}
# entry -> (op, arg expressions using a0..an, mode filter, special)
# default: same op name as entry, args passed straight
ROUTE = {
11:("OnSetSpeakerLayout","a0, a1, a2 != 0"),
15:("OnContentShareChanged","a0, a1, 1, a2, first, second"),
16:("OnContentShareChanged","a0, a1, 0, 0, first, second"),
17:("OnWhiteboardShareChanged","a0, a1, 1"),
18:("OnWhiteboardShareChanged","a0, a1, 0"),
20:("OnHandsUp","a0, a1, a2, a3 != 0"),
26:("OnStartShareAnnotation","a0 != 0, a1, a2, a3"),
27:("OnAnnotationConfigUpdate","a0 != 0, a1 != 0"),
28:("OnAddMemberToContactsResult","a0 != 0, a1, a2"),
63:("OnBannerStatusChanged","a0 != 0, a1"),
}
MODE = set(range(29,36)) | set(range(69,75))

ROOT = sys.argv[1] if len(sys.argv) > 1 else os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
def w(path, text):
    p = os.path.join(ROOT, path); os.makedirs(os.path.dirname(p), exist_ok=True)
    open(p, 'w').write(text)

# ---------- C header ----------
h = []
h.append('''// The meeting-control library: signalling with the meeting server through plain C functions and
// one table of event callbacks. This is the project's own simulated library (see README.md).
//
// Every function takes the session handle first. A handle is an id, never an address: an unknown or
// closed handle is refused with MC_ERR_HANDLE. Texts are zero-terminated and copied before a call
// returns. Events arrive on the session's own thread, in order, never inside the call that caused
// them; each entry of the table gets its values and then the user value given with the table.
#pragma once

#include <stdbool.h>
#include <stdint.h>

#if defined(__GNUC__)
#define SESSIONKIT_API __attribute__((visibility("default")))
#else
#define SESSIONKIT_API
#endif

#pragma GCC visibility push(default)

#ifdef __cplusplus
extern "C" {
#endif

typedef intptr_t mc_handle;

enum {
  MC_OK = 0,
  MC_ERR_STATE = -1,      /* the session is not connected, or has left or ended */
  MC_ERR_ARGUMENT = -2,   /* a text is missing or malformed, or the address is not wss:// */
  MC_ERR_BUSY = -3,       /* already connecting or connected */
  MC_ERR_HANDLE = -4,     /* unknown or closed handle */
};

/* The library's log lines: (the user value, level text "D"/"I"/"W"/"E", message). */
typedef void (*mc_log_callback)(void* user, const char* level, const char* message);

/* Entries 0 to 75; a null entry is skipped. Values in order, then the user value. */
typedef struct EventCallBackTable {
''')
for n in range(76):
    if n in EMPTY:
        h.append(f'  void (*Reserved{n})(void* user);  /* {n}: not raised */\n')
    else:
        name, sig = ENTRIES[n]
        args = ', '.join([CT[c] for c in sig] + ['void* user'])
        h.append(f'  void (*{name})({args});  /* {n} */\n')
h.append('} EventCallBackTable;\n\n')
h.append('SESSIONKIT_API mc_handle mc_new_controlSignal(void);\n')
CA = {'t':'const char*','i':'int','b':'bool','L':'int64_t','U':'uint64_t'}
def cargs(args):
    out=['mc_handle h']; k=0
    for c in args:
        if c=='B': out += ['char* buffer','int size']
        else: out.append(f'{CA[c]} a{k}')
        k+=1
    return out
RT = {'i':'int','L':'int64_t'}
for name,args,ret in FUNCS:
    if args is None: continue
    if args=='TABLE':
        h.append('SESSIONKIT_API int mc_set_eventCallBack(mc_handle h, const EventCallBackTable* table, void* user);\n'); continue
    if args=='LOG':
        h.append('/* `log` points at the caller\'s function pointer, read at every line. */\n')
        h.append('SESSIONKIT_API int mc_setLogCallBck(mc_handle h, const mc_log_callback* log, void* user);\n'); continue
    if name=='mc_getHostId': h.append('\n/* Queries: text answers are written zero-terminated within `size` bytes. */\n')
    if name=='mc_addMemberToContacts': h.append('\n/* Requests. */\n')
    h.append(f'SESSIONKIT_API {RT[ret]} {name}({", ".join(cargs(args))});\n')
h.append('''
#ifdef __cplusplus
}
#endif

#pragma GCC visibility pop
''')
w('platform/sessionkit/include/sessionkit/sessionkit.h', ''.join(h))

# ---------- generated api ----------
g = ['''// The request and query functions: each records its call and hands its arguments to the server.
#include "sessionkit/sessionkit.h"
#include "sk_internal.h"

using sessionkit::detail::Arg;
using sessionkit::detail::dispatch;
using sessionkit::detail::query;

extern "C" {
''']
for name,args,ret in FUNCS:
    if args in (None,'TABLE','LOG'): continue
    params = ', '.join(cargs(args))
    if 'B' in args:
        textarg = 'a0' if args[0]=='t' else 'nullptr'
        g.append(f'{RT[ret]} {name}({params}) {{ return query("{name}", h, {textarg}, buffer, size); }}\n')
        continue
    al=[]
    for k,c in enumerate(args):
        al.append({'t':f'Arg::text(a{k})','i':f'Arg::integer(a{k})','b':f'Arg::boolean(a{k})','L':f'Arg::int64(a{k})','U':f'Arg::uint64(a{k})'}[c])
    cast = '' if ret=='L' else 'static_cast<int>'
    g.append(f'{RT[ret]} {name}({params}) {{ return {cast}(dispatch("{name}", h, {{{", ".join(al)}}})); }}\n')
g.append('}  // extern "C"\n')
w('platform/sessionkit/src/api_generated.cpp', ''.join(g))

# ---------- entries ----------
e = ['''// Calls one entry of a session's table with values of the entry's layout.
#include "sk_internal.h"

namespace sessionkit::detail {

namespace {
const char* T(const sim::Value& v) {
  if (auto* s = std::get_if<std::string>(&v)) return s->c_str();
  return nullptr;
}
int I(const sim::Value& v) { return std::get<int>(v); }
int64_t L(const sim::Value& v) { return std::get<int64_t>(v); }
uint64_t U(const sim::Value& v) { return std::get<uint64_t>(v); }
}  // namespace

const char* entryLayout(int entry) {
  switch (entry) {
''']
for n in range(76):
    if n in ENTRIES: e.append(f'    case {n}: return "{ENTRIES[n][1]}";\n')
e.append('    default: return nullptr;  // empty entries and numbers outside the table\n  }\n}\n\n')
e.append('''const char* entryName(int entry) {
  switch (entry) {
''')
for n in range(76):
    if n in ENTRIES: e.append(f'    case {n}: return "{ENTRIES[n][0]}";\n')
e.append('    default: return "Reserved";\n  }\n}\n\n')
e.append('''bool invokeEntry(const EventCallBackTable& t, int entry, const std::vector<sim::Value>& v, void* user) {
  switch (entry) {
''')
for n in range(76):
    if n not in ENTRIES: continue
    name, sig = ENTRIES[n]
    args = ', '.join([f'{c if c!="t" else "T"}(v[{k}])'.replace('i(','I(') for k,c in enumerate(sig)] + ['user'])
    e.append(f'    case {n}:\n      if (!t.{name}) return false;\n      t.{name}({args});\n      return true;\n')
e.append('    default:\n      return false;\n  }\n}\n\n}  // namespace sessionkit::detail\n')
w('platform/sessionkit/src/entries_generated.cpp', ''.join(e))

# ---------- receiver interface ----------
r = ['''// The receiver of the signalling events: one operation per event, called synchronously on the
// meeting-control library's thread. Texts are the library's, valid during the call only.
// Implemented by the bridge; the wrapper does not own it.
#pragma once

#include <cstdint>
#include <string>

class qevWebsocketCallBack {
 public:
''']
for name,sig in OPS:
    args = ', '.join(f'{OPT[c]}' for c in sig)
    r.append(f'  virtual void {name}({args}) = 0;\n')
r.append('''
 protected:
  // Never deleted through this interface.
  ~qevWebsocketCallBack() = default;
};
''')
w('sdk/service/include/qevsdk/qev_websocket_callback.h', ''.join(r))

# ---------- wrapper table ----------
opsig = dict(OPS)
t = ['''// The callback table: one C function per non-empty entry; each turns the library's values into one
// operation of the receiver.
#include <string>

#include "qevsdk/common_info.h"
#include "qevsdk/qev_websocket_wraper.h"
#include "qevsdk/sdk_log.h"
#include "wraper_internal.h"

namespace {

bool ModeFiltered() { return CommonInfo::GetInstance()->IsAtomSdkMode() == 1; }

}  // namespace

// The functions reach the wrapper's private members through this friend.
struct qevWebsocketWraper::Table {
''']
for n in sorted(ENTRIES):
    name, sig = ENTRIES[n]
    params = ', '.join([f'{CT[c]} a{k}' for k,c in enumerate(sig)] + ['void* user'])
    body = []
    if n in MODE: body.append('    if (ModeFiltered()) return;\n')
    body.append('    auto* self = static_cast<qevWebsocketWraper*>(user);\n    if (!self) return;\n')
    if n in (0,2,25):
        fn = {0:'OnConnectSuccess',2:'OnDisConnect',25:'OnReconnectSuccess'}[n]
        body.append(f'    self->{fn}({", ".join(f"a{k}" for k in range(len(sig)))});\n')
        t.append(f'  static void {name}({params}) {{\n' + ''.join(body) + '  }\n')
        continue
    body.append('    qevWebsocketCallBack* cb = self->m_callBack;\n    if (!cb) return;\n')
    if n == 21:
        body.append('    WRAPLOG(info, "qevWebsocketWraper::OnBroadcastMessage") << "";\n')
    if n == 15:
        body.append('    const std::string first = a3 ? a3 : "";\n    const std::string second = a4 ? a4 : "";\n')
    if n == 16:
        body.append('    const std::string first, second;\n')
    if n in ROUTE:
        op, ex = ROUTE[n]
    else:
        op, ex = name, ', '.join(f'a{k}' for k in range(len(sig)))
    assert op in opsig, op
    body.append(f'    cb->{op}({ex});\n')
    used = ''.join(body)
    un = [k for k in range(len(sig)) if not re.search(rf'\ba{k}\b', used)]
    if un: body.insert(0, '    ' + ' '.join(f'(void)a{k};' for k in un) + '  // not read\n')
    t.append(f'  static void {name}({params}) {{\n' + ''.join(body) + '  }\n')
t.append('};\n\nvoid qevWebsocketWraper::FillEventTable() {\n')
for n in sorted(ENTRIES):
    t.append(f'  m_eventCallBack.{ENTRIES[n][0]} = &Table::{ENTRIES[n][0]};\n')
t.append('}\n')
w('sdk/service/src/event_table_generated.cpp', ''.join(t))

# ---------- recording receiver for tests ----------
rc = ['''// A receiver that writes every operation as one line "Name(arg, arg, ...)": texts in quotes (null
// as "null"), booleans as true/false, and the thread it came on.
#pragma once

#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "qevsdk/qev_websocket_callback.h"

namespace servicetest {

class RecordingCallBack : public qevWebsocketCallBack {
 public:
  std::vector<std::string> lines() {
    std::lock_guard lock(mu_);
    return lines_;
  }
  std::vector<std::thread::id> threads() {
    std::lock_guard lock(mu_);
    return threads_;
  }
  void clear() {
    std::lock_guard lock(mu_);
    lines_.clear();
    threads_.clear();
  }

''']
fmt = {'i':'I','L':'I','U':'I','t':'T','b':'B','s':'S'}
for name,sig in OPS:
    params = ', '.join(f'{OPT[c]} a{k}' for k,c in enumerate(sig))
    parts = ' + ", " + '.join(f'{fmt[c]}(a{k})' for k,c in enumerate(sig)) or 'std::string()'
    rc.append(f'  void {name}({params}) override {{ add("{name}(" + {parts} + ")"); }}\n')
rc.append('''
  static std::string T(const char* s) { return s ? "\\"" + std::string(s) + "\\"" : "null"; }
  static std::string S(const std::string& s) { return "\\"" + s + "\\""; }
  static std::string B(bool b) { return b ? "true" : "false"; }
  template <typename N>
  static std::string I(N n) { return std::to_string(n); }

 private:
  void add(std::string line) {
    std::lock_guard lock(mu_);
    lines_.push_back(std::move(line));
    threads_.push_back(std::this_thread::get_id());
  }
  std::mutex mu_;
  std::vector<std::string> lines_;
  std::vector<std::thread::id> threads_;
};

}  // namespace servicetest
''')
w('sdk/ui/testbed/include/qevtestbed/recording_callback.h', ''.join(rc))

# ---------- recording table of the stand-in tests ----------
out=['''// A table that records every entry as "N(values)" for the session tests: texts quoted (null as
// null), numbers in decimal. The user value is a Recorder.
#pragma once

#include <condition_variable>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "sessionkit/sessionkit.h"

namespace sktest {

class Recorder {
 public:
  void add(std::string line) {
    {
      std::lock_guard lock(mu_);
      lines_.push_back(std::move(line));
      threads_.push_back(std::this_thread::get_id());
    }
    cv_.notify_all();
  }
  std::vector<std::string> lines() {
    std::lock_guard lock(mu_);
    return lines_;
  }
  std::vector<std::thread::id> threads() {
    std::lock_guard lock(mu_);
    return threads_;
  }
  bool waitFor(const std::string& line, std::chrono::seconds timeout = std::chrono::seconds(20)) {
    std::unique_lock lock(mu_);
    return cv_.wait_for(lock, timeout, [&] {
      for (const auto& l : lines_)
        if (l == line) return true;
      return false;
    });
  }
  bool waitCount(std::size_t n, std::chrono::seconds timeout = std::chrono::seconds(20)) {
    std::unique_lock lock(mu_);
    return cv_.wait_for(lock, timeout, [&] { return lines_.size() >= n; });
  }
  void clear() {
    std::lock_guard lock(mu_);
    lines_.clear();
    threads_.clear();
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<std::string> lines_;
  std::vector<std::thread::id> threads_;
};

inline std::string Q(const char* s) { return s ? "\\"" + std::string(s) + "\\"" : "null"; }
template <typename N>
std::string Q(N n) { return std::to_string(n); }

struct RecordingTable {
''']
for n in sorted(ENTRIES):
    name, sig = ENTRIES[n]
    params = ', '.join([f'{CT[c]} a{k}' for k,c in enumerate(sig)] + ['void* user'])
    parts = ' + ", " + '.join(f'Q(a{k})' for k in range(len(sig))) or 'std::string()'
    out.append(f'  static void {name}({params}) {{ static_cast<Recorder*>(user)->add("{n}(" + {parts} + ")"); }}\n')
out.append('''
  static EventCallBackTable make() {
    EventCallBackTable t{};
''')
for n in sorted(ENTRIES):
    out.append(f'    t.{ENTRIES[n][0]} = &{ENTRIES[n][0]};\n')
out.append('''    return t;
  }
};

}  // namespace sktest
''')
w('platform/sessionkit/tests/recording_table.h', ''.join(out))
