// Test bed of the chat page: the panel's bed with the local engine joined to a simulated room whose
// other members publish on the meeting topic through engines of their own, the signalling session
// over the simulated server that answers the word check, both panels fed as the main window feeds
// them (topic messages and check answers), the chat clock fixed and readers of the chat list.
#pragma once

#include <helpers/text.h>
#include <orvortc/orvo_message.h>
#include <qevtiles/edit_controls.h>
#include <qevsdk/qev_member_controller.h>

#include <mutex>

#include "panel_testbed.h"
#include "qevmembers/chat_popup.h"
#include "qevtestbed/member_controller.h"

namespace chattest {

using namespace paneltest;

// A room member's view of the meeting topic: every body published on it, in arrival order.
class TopicListener : public orvortc::OrvoMessage::Callback {
 public:
  void onTopicMessage(const char* topic, uint64_t userId, const char* body, int length, int64_t) override {
    std::lock_guard lock(mu_);
    got_.push_back({topic ? topic : "", userId, std::string(body, size_t(length))});
  }
  struct Message {
    std::string topic;
    uint64_t sender;
    std::string body;
  };
  std::vector<Message> got() {
    std::lock_guard lock(mu_);
    return got_;
  }

 private:
  std::mutex mu_;
  std::vector<Message> got_;
};

// Records the times the panels report with 132174 (read during the delivery).
class ChatTimeCatcher : public qevUICallBack {
 public:
  ChatTimeCatcher() { RegisterMsg(132174); }
  void OnMsg(int, void*, intptr_t value) override { times.push_back(value ? *reinterpret_cast<uint64_t*>(value) : 0); }
  std::vector<uint64_t> times;
};

class ChatTest : public PanelTest {
 protected:
  static constexpr uint64_t kOlga = 2002;
  static constexpr uint64_t kPeter = 3003;
  // 2023-11-14 22:13:20 UTC.
  static constexpr uint64_t kT0 = 1700000000000ull;

  void SetUp() override {
    PanelTest::SetUp();
    auto ci = CommonInfo::GetInstance();
    JoinUserInfo u = ci->GetJoinUserInfo();
    u.nid = std::to_string(kSelf);
    u.nickname = "Me";
    ci->SetJoinUserInfo(u);
    JoinMeetingInfo m = ci->GetMeetingInfo();
    m.meetingId = kRoom;
    ci->SetMeetingInfo(m);
    qevParticipateListWidget::SetChatClock(kT0);
    // The main window's chat routing: topic messages of the meeting and the check's answers go
    // to both panels.
    ON_CALL(events_, OnCheckSensitiveWordsResult(testing::_, testing::_))
        .WillByDefault([this](int64_t id, const std::string& answer) {
          for (auto* p : {side_, popout_})
            if (p) p->OnCheckSensitiveWordsResult(std::to_string(id), 0, answer);
        });
    ON_CALL(view_, onTopicMessage(testing::_, testing::_, testing::_))
        .WillByDefault([this](const std::string& topic, uint64_t sender, const std::string& body) {
          if (topic != CommonInfo::GetInstance()->GetMeetingId()) return;
          ++topicMessages_;
          for (auto* p : {side_, popout_})
            if (p) p->AddChatMessage(int64_t(sender), 0, body);
        });
    EnterMeeting();
    ci->SetHostId(kOlga);
    MakeChatPanels();
    Join(kSelf, "Me");
  }
  void TearDown() override {
    listeners_.clear();
    PanelTest::TearDown();
  }

  // Both panels with their chat page in front.
  void MakeChatPanels() {
    MakePanels(true);
    popout_->SetChatMode(true);
  }

  // A member in the lists and in the media room, listening on the meeting topic.
  TopicListener& AddListeningPeer(uint64_t id, const std::string& name) {
    RoomPeer& peer = AddPeer(id, name);
    Join(id, name);
    listeners_.push_back(std::make_unique<TopicListener>());
    peer.meeting->getMessage()->setCallback(listeners_.back().get());
    peer.meeting->getMessage()->subscribe(kRoom);
    return *listeners_.back();
  }
  // What a member publishes on the meeting topic reaches both panels.
  void PeerSays(RoomPeer& peer, const std::string& json) {
    const int before = topicMessages_;
    ASSERT_EQ(peer.meeting->getMessage()->publish(kRoom, json.c_str(), 100), 0);
    ASSERT_TRUE(Until([&] { return topicMessages_ > before; }));
  }
  static std::string ChatJson(const std::string& text, const std::string& receiver, uint64_t t) {
    return "{\"message\":\"" + text + "\",\"receiveUserId\":\"" + receiver + "\",\"timestamp\":" + std::to_string(t) +
           "}";
  }
  RoomPeer& Peer(uint64_t id) {
    for (auto& p : peers_)
      if (p->userId == id) return *p;
    throw std::runtime_error("no peer");
  }

  // Moves the clocks on in steps of at most 600 ms, letting timers and the signalling answers run.
  void Advance(uint64_t ms) {
    while (ms > 0) {
      const uint64_t step = std::min<uint64_t>(ms, 100);
      qev::win32::clock::advanceMs(step);
      ms -= step;
      hubtest::Drain();
      Pump();
    }
  }
  void Type(qevParticipateListWidget* p, const std::wstring& text) {
    static_cast<DuiLib::CRichEditUI*>(Ctl(p, L"context_text"))->SetText(text.c_str());
  }
  void SendText(qevParticipateListWidget* p, const std::wstring& text) {
    Type(p, text);
    p->SendChatMessage();
    hubtest::Drain();
  }

  // The chat list as text, one entry per item:
  //   "HH:MM"                                  a time line
  //   "send#<tag> s<state> <text> [to <name>] [me <name>] h<min height>"
  //   "recv <name>[ private] <text>"
  // where only the shown header parts are listed.
  static std::vector<std::string> Items(qevParticipateListWidget* p) {
    std::vector<std::string> out;
    auto* list = List(p, L"chat_lst");
    auto& pm = p->GetPaintManager();
    auto sub = [&](DuiLib::CControlUI* item, const wchar_t* name) { return pm.FindSubControlByName(item, name); };
    auto text = [](DuiLib::CControlUI* c) { return c ? UnicodeToUtf8(c->GetText().str()) : std::string("<none>"); };
    auto shown = [](DuiLib::CControlUI* c) { return c && c->IsVisible(); };
    for (int i = 0; list && i < list->GetCount(); ++i) {
      DuiLib::CControlUI* item = list->GetItemAt(i);
      if (auto* send = sub(item, L"label_context")) {
        int state = 0;
        if (shown(sub(item, L"warning_layout")))
          state = shown(sub(item, L"loading_icon")) ? 2
                  : sub(item, L"warning_icon")->GetToolTip() == L"\u6d88\u606f\u53d1\u9001\u5931\u8d25" ? 3
                                                                                                 : 1;
        std::string e = "send#" + std::to_string(item->GetTag()) + " s" + std::to_string(state) + " " + text(send);
        if (shown(sub(item, L"label_receiver_name"))) e += " to " + text(sub(item, L"label_receiver_name"));
        if (shown(sub(item, L"label_private_chat_flag"))) e += " private";
        if (shown(sub(item, L"label_username"))) e += " me " + text(sub(item, L"label_username"));
        e += " h" + std::to_string(item->GetMinHeight());
        out.push_back(e);
      } else if (auto* recv = sub(item, L"label_RecvContext")) {
        std::string e = "recv " + text(sub(item, L"label_RemoteName"));
        if (shown(sub(item, L"label_ChatType"))) e += " private";
        out.push_back(e + " " + text(recv));
      } else {
        out.push_back(text(item));
      }
    }
    return out;
  }
  static std::vector<std::string> Bodies(TopicListener& l) {
    std::vector<std::string> out;
    for (auto& m : l.got()) out.push_back(m.body);
    return out;
  }

  int topicMessages_ = 0;
  std::vector<std::unique_ptr<TopicListener>> listeners_;
};

// The hub's member controller with the member record answered from a fixture.
class RecordController : public qevtestbed::ForwardingMemberController {
 public:
  std::map<uint64_t, std::string> records;
  std::string GetMember(uint64_t u) override {
    auto it = records.find(u);
    return it == records.end() ? std::string() : it->second;
  }
};

}  // namespace chattest
