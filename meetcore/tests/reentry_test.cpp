// A user object that, inside its own call, removes or replaces itself and frees itself, or ends
// what called it: later events of the same kind must reach the replacement or nobody, never the
// freed object (the sanitizer build sees a use after free).
#include <future>
#include <memory>

#include "orvortc/rtc_engine.h"

#include "test_support.h"

using namespace meettest;
namespace sim = orvortc::sim;

namespace {

// Every kind of user object the meeting calls; each call counts on the shared counters and, on
// the first call, runs the row's ending.
struct Target final : orvortc::OrvoMeeting::Callback,
                      orvortc::OrvoAudio::Callback,
                      orvortc::OrvoVideo::Callback,
                      orvortc::OrvoSharing::Callback,
                      orvortc::OrvoMessage::Callback,
                      orvortc::ScreenCaptureObserver,
                      orvortc::MeetingStatsObserver,
                      orvortc::AudioIndicator {
  std::atomic<int>* calls = nullptr;
  std::function<void(Target*)> onFirst;  // may delete this
  bool called = false;

  void hit() {
    ++*calls;
    if (called) return;
    called = true;
    if (onFirst) onFirst(this);
  }
  void onActiveSpeakerListChanged(const uint64_t*, int) override { hit(); }
  void onAudioDeviceStateChanged(const char*, int, int) override { hit(); }
  void onVideoStartResult(int, int) override { hit(); }
  void onSharingStartResult(int) override { hit(); }
  void onTopicMessage(const char*, uint64_t, const char*, int, int64_t) override { hit(); }
  void onCaptureRegionChanged(int32_t, int32_t, int32_t, int32_t) override { hit(); }
  void onMediaStats(const orvortc::MeetingMediaStats*) override { hit(); }
  void onAudioLevels(const orvortc::AudioLevelEntry*, int) override { hit(); }
};

// One slot of the meeting: how a user object is put in (null removes it) and which engine event
// reaches it.
struct Slot {
  const char* name;
  std::function<void(orvortc::OrvoMeeting*, Target*)> set;
  std::function<void(orvortc::IRtcEngineEventHandler&)> fire;
};

const orvortc::MeetingMediaStats kStats{};

const Slot kSlots[] = {
    {"meeting callback",
     [](orvortc::OrvoMeeting* m, Target* t) { m->setCallback(t); },
     [](orvortc::IRtcEngineEventHandler& h) {
       const uint64_t ids[1] = {7};
       h.onActiveSpeakers(ids, 1);
     }},
    {"audio callback", [](orvortc::OrvoMeeting* m, Target* t) { m->getAudio()->setCallback(t); },
     [](orvortc::IRtcEngineEventHandler& h) { h.onAudioDeviceStateChanged("mic", 0, 0); }},
    {"audio indicator", [](orvortc::OrvoMeeting* m, Target* t) { m->getAudio()->setAudioIndicator(t); },
     [](orvortc::IRtcEngineEventHandler& h) {
       const orvortc::AudioLevelEntry e[1] = {};
       h.onAudioLevels(e, 1);
     }},
    {"video callback", [](orvortc::OrvoMeeting* m, Target* t) { m->getVideo()->setCallback(t); },
     [](orvortc::IRtcEngineEventHandler& h) { h.onVideoStartResult(0, 0); }},
    {"sharing callback", [](orvortc::OrvoMeeting* m, Target* t) { m->getSharing()->setCallback(t); },
     [](orvortc::IRtcEngineEventHandler& h) { h.onSharingStartResult(0); }},
    {"screen capture observer",
     [](orvortc::OrvoMeeting* m, Target* t) { m->getSharing()->setScreenCaptureObserver(t); },
     [](orvortc::IRtcEngineEventHandler& h) { h.onCaptureRegionChanged(1, 2, 3, 4); }},
    {"message callback", [](orvortc::OrvoMeeting* m, Target* t) { m->getMessage()->setCallback(t); },
     [](orvortc::IRtcEngineEventHandler& h) { h.onTopicMessage("topic", 9, "body", 4, 0); }},
    {"stats observer", [](orvortc::OrvoMeeting* m, Target* t) { m->setMediaStatsObserver(t); },
     [](orvortc::IRtcEngineEventHandler& h) { h.onMediaStats(&kStats); }},
};

class ReentryTest : public MeetingTest {};

TEST_F(ReentryTest, ObjectThatRemovesOrReplacesAndFreesItselfInsideItsCall) {
  for (const Slot& slot : kSlots) {
    for (const bool replace : {false, true}) {
      SCOPED_TRACE(std::string(slot.name) + (replace ? ", replaced" : ", removed"));
      Participant p(4242);
      ASSERT_EQ(p.init(), 0);
      std::atomic<int> firstCalls{0}, nextCalls{0};
      Target next;  // outlives the meeting
      next.calls = &nextCalls;
      auto* first = new Target;
      first->calls = &firstCalls;
      orvortc::OrvoMeeting* meeting = p.meeting;
      first->onFirst = [&, meeting, replace](Target* self) {
        slot.set(meeting, replace ? &next : nullptr);
        delete self;
      };
      slot.set(meeting, first);
      // Three events in one task of the event thread: the first frees the object.
      std::promise<void> done;
      sim::post(p.engineId, [&](orvortc::IRtcEngineEventHandler& h) {
        slot.fire(h);
        slot.fire(h);
        slot.fire(h);
        done.set_value();
      });
      ASSERT_EQ(done.get_future().wait_for(kWait), std::future_status::ready);
      EXPECT_EQ(firstCalls.load(), 1);
      EXPECT_EQ(nextCalls.load(), replace ? 2 : 0);
      slot.set(meeting, nullptr);
    }
  }
}

// Ending what called: a leave inside the joined report, a leave inside the left report, and an
// unsubscribe inside a topic message.
struct Ender : orvortc::OrvoMeeting::Callback, orvortc::OrvoMessage::Callback {
  orvortc::OrvoMeeting* meeting = nullptr;
  EventLog log;
  void onMeetingStateChanged(int state, int reason) override {
    if (state == orvortc::kMeetingStateJoined || state == orvortc::kMeetingStateLeft)
      log.add("leave " + std::to_string(meeting->leave()));
    log.add(st(state, reason));
  }
  void onTopicMessage(const char* topic, uint64_t, const char*, int, int64_t) override {
    meeting->getMessage()->unsubscribe(topic);
    log.add(std::string("topic ") + topic);
  }
};

TEST_F(ReentryTest, LeaveAndUnsubscribeInsideTheirOwnReports) {
  Participant a(501), b(502);
  Ender ender;
  ender.meeting = a.meeting;
  ASSERT_EQ(a.init(), 0);
  a.meeting->setCallback(&ender);
  ASSERT_EQ(a.join("reentry-room"), 0);
  ASSERT_TRUE(ender.log.waitFor(st(orvortc::kMeetingStateJoined, 0)));
  // The leave inside the joined report ends the meeting; the one inside the left report finds
  // nothing to leave.
  ASSERT_TRUE(ender.log.waitFor(st(orvortc::kMeetingStateLeft, 0)));
  EXPECT_EQ(a.meeting->getMeetingState(), orvortc::kMeetingStateLeft);
  EXPECT_TRUE(sim::members("reentry-room").empty());

  // A member that unsubscribes inside the first message gets that one only.
  a.meeting->setCallback(&a.events);
  ASSERT_TRUE(a.joinAndWait("reentry-room"));
  ASSERT_TRUE(b.joinAndWait("reentry-room"));
  a.meeting->getMessage()->setCallback(&ender);
  ASSERT_EQ(a.meeting->getMessage()->subscribe("news"), 0);
  // The publisher posts to each subscriber's event thread within publish: a task posted there
  // afterwards runs after the message would have.
  ASSERT_EQ(b.meeting->getMessage()->publish("news", "one", 1), 0);
  ASSERT_TRUE(ender.log.waitFor("topic news"));
  ASSERT_EQ(b.meeting->getMessage()->publish("news", "two", 2), 0);
  std::promise<void> drained;
  sim::post(a.engineId, [&](orvortc::IRtcEngineEventHandler&) { drained.set_value(); });
  ASSERT_EQ(drained.get_future().wait_for(kWait), std::future_status::ready);
  EXPECT_EQ(ender.log.events(), (std::vector<std::string>{st(1, 0), "leave 0", st(2, 0), "leave " + std::to_string(orvortc::kRtcNotJoined),
                                                          st(8, 0), "topic news"}));
  a.meeting->getMessage()->setCallback(nullptr);
}

}  // namespace
