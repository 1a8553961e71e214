// The chat page: the send area by permission and receiver, the send queue with the server's word
// check, publishing on the meeting topic, receiving, and the items of the chat list.
#include <helpers/log.h>
#include <helpers/text.h>
#include <helpers/ui.h>
#include <helpers/window.h>
#include <qevframe/base_wnd.h>
#include <qevsdk/common_info.h>
#include <qevsdk/member_list.h>
#include <qevsdk/orvo_meet_engine.h>
#include <qevsdk/qev_broadcast_service.h>
#include <qevsdk/qev_member_controller.h>
#include <qevsdk/ui_msg_center.h>
#include <qevtiles/edit_controls.h>
#include <json/json.h>
#include <win32/clock.h>

#include <algorithm>
#include <chrono>
#include <ctime>

#include "panel_util.h"
#include "qevmembers/chat_json.h"
#include "qevmembers/chat_popup.h"
#include "qevmembers/member_services.h"
#include "qevmembers/participate_list.h"

using qev::frame::Scaled;
using qev::members::Lang;
using qev::members::Show;

namespace {

// The default receiver's name of a member's send area.
const std::string kEveryone = "\u6240\u6709\u4eba";
// Tooltips of a send item's warning icon: blocked by the word check, no answer in time.
const wchar_t* const kBlockedTip = L"\u5185\u5bb9\u542b\u8fdd\u7981\u8bcd\uff0c\u53d1\u9001\u5931\u8d25";
const wchar_t* const kFailedTip = L"\u6d88\u606f\u53d1\u9001\u5931\u8d25";
// A sender without a readable member record: this word and the id.
const std::string kUserWord = "\u7528\u6237";

constexpr int kChatText = 10;
constexpr int kTimeLineGapMs = 60000;
constexpr int kMaxChatItems = 1000;
constexpr size_t kMaxQueuedChat = 1000;
constexpr int kChatTimeMsg = 132174;

// Process-wide message ids, from 1, shared by every panel.
uint64_t g_nextMessageId = 1;

struct ChatClock {
  bool anchored = false;
  uint64_t utcMs = 0;
  uint64_t tickMs = 0;
};
ChatClock& Clock() {
  static ChatClock c;
  return c;
}
uint64_t SystemMs() {
  using namespace std::chrono;
  return uint64_t(duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count());
}

template <typename T>
T* FindIn(DuiLib::CPaintManagerUI& pm, DuiLib::CControlUI* root, const wchar_t* name) {
  return static_cast<T*>(pm.FindSubControlByName(root, name));
}

DuiLib::CRichEditUI* RichEditIn(DuiLib::CPaintManagerUI& pm, DuiLib::CControlUI* root, const wchar_t* name) {
  DuiLib::CControlUI* c = pm.FindSubControlByName(root, name);
  return c ? static_cast<DuiLib::CRichEditUI*>(c->GetInterface(L"RichEdit")) : nullptr;
}

// Read-only content that wraps within its maximum width; the item grows by what the text needs
// beyond the content's minimum height.
void FitContent(DuiLib::CRichEditUI* content, DuiLib::CControlUI* item, const std::wstring& text) {
  if (!content) return;
  content->SetWinStyle(content->GetWinStyle() | ES_DISABLENOSCROLL);
  content->SetText(text.c_str());
  content->SetReadOnly(true);
  FitControlToText(content, content->GetMaxWidth(), content->GetMinHeight());
  const int grow = content->GetFixedHeight() - content->GetMinHeight();
  if (grow > 0 && item) item->SetFixedHeight(item->GetFixedHeight() + grow);
}

DuiLib::CLabelUI* AsLabel(DuiLib::CControlUI* c) { return static_cast<DuiLib::CLabelUI*>(c); }

}  // namespace

// ---- chat clock ----

uint64_t qevParticipateListWidget::ChatNowMs() {
  ChatClock& c = Clock();
  const uint64_t tick = qev::win32::clock::nowMs();
  if (!c.anchored || tick < c.tickMs) {
    c.utcMs = SystemMs();
    c.tickMs = tick;
    c.anchored = true;
  }
  return c.utcMs + (tick - c.tickMs);
}

void qevParticipateListWidget::SetChatClock(uint64_t utcMs) {
  ChatClock& c = Clock();
  c.utcMs = utcMs ? utcMs : SystemMs();
  c.tickMs = qev::win32::clock::nowMs();
  c.anchored = true;
}

// ---- send area: permission and receiver ----

int qevParticipateListWidget::ToChatPermissionMode(int value) { return value >= 0 && value <= 2 ? value : 3; }

void qevParticipateListWidget::SetChatPermission(int permission) {
  m_nChatPermission = permission;
  if (IsSelfHost()) ShowHostChatArea(permission);
  else ApplyChatPermission(permission);
}

void qevParticipateListWidget::ApplyChatPermission(int mode) {
  if (m_pChatPopUp && m_pChatPopUp->GetHWND()) ::ShowWindow(m_pChatPopUp->GetHWND(), SW_HIDE);
  std::shared_ptr<qevMemberListInfo> members = m_pMainWnd ? m_pMainWnd->GetMemberListInfo() : nullptr;
  std::string name = kEveryone;
  uint64_t receiver = 0;
  Show(m_pNormalChatContainer, true);
  Show(m_pForbidChatContainer, false);
  switch (mode) {
    case 0:
      Show(m_pBtnDropdown, true);
      Show(m_pLabelPrivateChatFlg, false);
      Show(m_pLabelPremission, true);
      qev::members::SetLangText(m_pLabelPremission, 20008);
      break;
    case 1: {
      Show(m_pBtnDropdown, false);
      Show(m_pLabelPrivateChatFlg, true);
      Show(m_pLabelPremission, true);
      qev::members::SetLangText(m_pLabelPremission, 20006);
      receiver = CommonInfo::GetInstance()->GetHostId();
      name = members ? members->GetUserName(receiver) : std::string();
      if (name.empty()) name = UnicodeToUtf8(Lang(20007));
      break;
    }
    case 2:
      Show(m_pNormalChatContainer, false);
      Show(m_pForbidChatContainer, true);
      break;
    case 3:
      Show(m_pBtnDropdown, true);
      Show(m_pLabelPrivateChatFlg, false);
      Show(m_pLabelPremission, false);
      break;
    default:
      Show(m_pBtnDropdown, true);
      Show(m_pLabelPrivateChatFlg, false);
      break;
  }
  // Every mode but 1 sends to everyone again.
  m_nReceiverId = receiver;
  ShowReceiverName(name);
}

void qevParticipateListWidget::ShowHostChatArea(int) {
  Show(m_pNormalChatContainer, true);
  Show(m_pForbidChatContainer, false);
  Show(m_pLabelPrivateChatFlg, false);
  Show(m_pLabelPremission, false);
  m_nReceiverId = 0;
  ShowReceiverNameW(Lang(20004));
}

void qevParticipateListWidget::ResetReceiverToEveryone() {
  m_nReceiverId = 0;
  if (IsSelfHost()) ShowReceiverNameW(Lang(20004));
  else ShowReceiverName(kEveryone);
}

void qevParticipateListWidget::SetReceiver(uint64_t userId) {
  if (userId == 0) return ResetReceiverToEveryone();
  m_nReceiverId = userId;
  std::shared_ptr<qevMemberListInfo> members = m_pMainWnd ? m_pMainWnd->GetMemberListInfo() : nullptr;
  ShowReceiverName(members ? members->GetUserName(userId) : std::string());
}

void qevParticipateListWidget::SetReceiverFromChooser(const std::string& utf8Name, uint64_t userId) {
  if (userId == 0) return ResetReceiverToEveryone();
  m_nReceiverId = userId;
  ShowReceiverName(utf8Name);
}

void qevParticipateListWidget::SetPrivateChatTarget(const std::string& utf8Name, uint64_t userId) {
  SetReceiverFromChooser(utf8Name, userId);
}

void qevParticipateListWidget::ShowReceiverName(const std::string& utf8Name) {
  ShowReceiverNameW(Utf8ToUnicode(utf8Name));
}

void qevParticipateListWidget::ShowReceiverNameW(const std::wstring& name) {
  if (m_pBtnReceiveName) {
    m_pBtnReceiveName->SetText(name.c_str());
    m_pBtnReceiveName->SetToolTip(name.c_str());
    AdjustLabelWidthToText(m_pBtnReceiveName);
  }
  // The mark follows the receiver's id, never the name: a member may be called like the default.
  if (!m_pLabelPrivateChatFlg) return;
  const bool priv = m_nReceiverId != 0;
  m_pLabelPrivateChatFlg->SetVisible(priv);
  if (priv) AdjustLabelWidthToText(m_pLabelPrivateChatFlg);
}

// ---- choosers ----

void qevParticipateListWidget::ShowSendToChooser() {
  if (!IsSelfHost() && m_nChatPermission == 1) return;
  if (!m_pBtnReceiveName) return;
  RECT rc = m_pBtnReceiveName->GetPos();
  CloseChooserPopUp();
  OffsetRectByWindow(m_hWnd, rc);
  auto* pop = new qevMeetingChatPopUp(1, m_hWnd, rc.left, rc.top, rc.right, rc.bottom);
  pop->SetMainWidget(m_pMainWnd);
  pop->SetChatState(m_nChatPermission, m_nReceiverId);
  m_pChatPopUp = pop;
  if (!pop->Create(m_hWnd, L"select_sendto", WS_CLIPSIBLINGS | WS_CLIPCHILDREN, WS_EX_WINDOWEDGE, CW_USEDEFAULT,
                   CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT)) {
    LOGE << "qevParticipateListWidget::ShowSendToChooser create failed";
    return CloseChooserPopUp();
  }
  pop->ShowWindow(true, true);
}

void qevParticipateListWidget::ShowPermissionChooser() {
  if (!m_pBtnPermission) return;
  RECT rc = m_pBtnPermission->GetPos();
  CloseChooserPopUp();
  OffsetRectByWindow(m_hWnd, rc);
  auto* pop = new qevMeetingChatPopUp(0, m_hWnd, rc.left, rc.top, rc.right, rc.bottom);
  pop->SetMainWidget(m_pMainWnd);
  pop->SetCurrentOption(m_nChatPermission);
  m_pChatPopUp = pop;
  if (!pop->Create(m_hWnd, L"select_permisson", WS_CLIPSIBLINGS | WS_CLIPCHILDREN, WS_EX_WINDOWEDGE, CW_USEDEFAULT,
                   CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT)) {
    LOGE << "qevParticipateListWidget::ShowPermissionChooser create failed";
    return CloseChooserPopUp();
  }
  pop->ShowWindow(true, true);
}

// ---- send queue ----

void qevParticipateListWidget::SendChatMessage() {
  if (!m_pContextText) return;
  const std::wstring text = m_pContextText->GetText().str();
  if (text.find_first_not_of(L' ') == std::wstring::npos) {
    m_pContextText->SetFocus();
    return;
  }
  // One message waits for its check at a time; the text stays in the input meanwhile.
  if (m_bSendWaiting) return;
  PendingSendMessage msg;
  msg.id = g_nextMessageId++;
  msg.type = kChatText;
  msg.utf8Text = UnicodeToUtf8(text);
  m_vecPendingSend.push_back(msg);
  ::SetTimer(m_hWnd, kSendWaitTimer, 600, nullptr);
  m_bSendWaiting = true;
  m_nSendWaitMs = 0;
  if (auto* check = qev::members::BroadcastService()) check->CheckSensitiveWords(msg.id, kChatText, msg.utf8Text.c_str());
  m_pContextText->SetText(L"");
  m_pContextText->SetFocus();
}

void qevParticipateListWidget::ShowFirstPendingAsSending() {
  if (m_vecPendingSend.empty()) return;
  const PendingSendMessage first = m_vecPendingSend.front();
  AddTimeLineIfDue();
  AddSendItem(m_nReceiverId, first.utf8Text, 2, first.id);
  ++m_nShownSinceTimeLine;
}

void qevParticipateListWidget::FailFirstPending() {
  if (m_vecPendingSend.empty()) return;
  SetSendItemState(m_vecPendingSend.front().id, 3, std::string());
  m_vecPendingSend.erase(m_vecPendingSend.begin());
}

void qevParticipateListWidget::FlushIncomingChat() {
  if (m_vecIncomingChat.empty()) return;
  std::vector<PendingChatMessage> queued;
  queued.swap(m_vecIncomingChat);
  for (const PendingChatMessage& m : queued) OnReceiveChatMessage(m.senderId, m.utf8Text, false);
}

void qevParticipateListWidget::ScrollChatToEnd() {
  if (!m_pChatLst) return;
  SIZE pos = m_pChatLst->GetScrollPos();
  pos.cy = m_pChatLst->GetScrollRange().cy;
  m_pChatLst->SetScrollPos(pos);
}

void qevParticipateListWidget::ScrollChatToEndLater() {
  if (m_hWnd) ::SetTimer(m_hWnd, kScrollChatTimer, 50, nullptr);
}

// ---- check answer and publishing ----

void qevParticipateListWidget::OnCheckSensitiveWordsResult(const std::string& item, int, const std::string& text) {
  OnCheckSensitiveWordsResult(StringToUInt64(item), text);
}

void qevParticipateListWidget::OnCheckSensitiveWordsResult(uint64_t msgId, const std::string& answer) {
  int invalid = 0;
  std::string blockedText;
  if (!qev::members::ParseCheckAnswer(answer, &invalid, &blockedText)) {
    LOGE << "[qevParticipateListWidget::OnCheckSensitiveWordsResult]line:" << __LINE__ << " parse json err";
    return;
  }
  // The answer names its message: only that one ends its wait, whatever else is pending.
  auto it = std::find_if(m_vecPendingSend.begin(), m_vecPendingSend.end(),
                         [msgId](const PendingSendMessage& m) { return m.id == msgId; });
  if (it == m_vecPendingSend.end()) {
    // Sent by the other panel, or already failed: a blocked answer still shows; an accepted one
    // is not published.
    if (invalid != 0) {
      AddTimeLineIfDue();
      AddSendItem(m_nReceiverId, blockedText, 1, msgId);
      ++m_nShownSinceTimeLine;
    }
    return;
  }
  const PendingSendMessage msg = *it;
  if (invalid != 0) {
    if (m_nSendWaitMs < 1) {
      AddTimeLineIfDue();
      AddSendItem(m_nReceiverId, blockedText, 1, msg.id);
      ++m_nShownSinceTimeLine;
      if (m_pContextText) m_pContextText->SetFocus();
    } else {
      SetSendItemState(msg.id, 1, blockedText);
      m_nSendWaitMs = 0;
    }
  } else {
    PublishChatMessage(Utf8ToUnicode(msg.utf8Text));
    // The echo adds the item when none shows the message yet.
    if (m_nSendWaitMs > 0) SetSendItemState(msg.id, 0, std::string());
  }
  if (m_hWnd) ::KillTimer(m_hWnd, kSendWaitTimer);
  m_bSendWaiting = false;
  m_vecPendingSend.erase(std::find_if(m_vecPendingSend.begin(), m_vecPendingSend.end(),
                                      [&](const PendingSendMessage& m) { return m.id == msg.id; }));
}

void qevParticipateListWidget::PublishChatMessage(const std::wstring& text) {
  auto ci = CommonInfo::GetInstance();
  const std::string body = qev::members::BuildChatMessage(AnsiToUtf8(ci->GetMeetingOptions().nid), UnicodeToUtf8(text),
                                                          ChatNowMs(), AnsiToUtf8(UInt64ToString(m_nReceiverId)));
  OrvoMeetEngine::GetInstance()->publishTopicMessage(ci->GetMeetingId(), body);
}

// ---- receiving ----

void qevParticipateListWidget::AddChatMessage(int64_t a, int64_t, const std::string& text) {
  OnReceiveChatMessage(uint64_t(a), text, true);
}

void qevParticipateListWidget::QueueChatMessage(int64_t a, int64_t, const std::string& text) {
  QueueIncomingChat(uint64_t(a), text);
}

void qevParticipateListWidget::QueueIncomingChat(uint64_t senderId, const std::string& json) {
  // At most 1000 wait: the oldest makes room for the newest.
  while (m_vecIncomingChat.size() >= kMaxQueuedChat) m_vecIncomingChat.erase(m_vecIncomingChat.begin());
  m_vecIncomingChat.push_back({senderId, json});
}

void qevParticipateListWidget::OnReceiveChatMessage(uint64_t senderId, const std::string& json, bool skipIfQueued) {
  if (skipIfQueued) {
    for (const PendingChatMessage& m : m_vecIncomingChat)
      if (m.senderId == senderId && m.utf8Text == json) return;
  }
  if (m_pChatLst && m_pChatLst->GetCount() >= kMaxChatItems) m_pChatLst->RemoveAt(0);
  qev::members::ChatMessageFields msg;
  if (!qev::members::ParseChatMessage(json, &msg)) return;
  // A sender's clock ahead of ours counts as ours: it must not hold back later time lines and
  // unread marks.
  const uint64_t t = std::min(msg.timestamp, ChatNowMs());
  auto timeLineRule = [this, t] {
    if (t - m_nLastChatTime <= uint64_t(kTimeLineGapMs)) return;
    m_nLastChatTime = t;
    const time_t secs = time_t(t / 1000);
    struct tm local {};
    AddTimeLine(localtime_r(&secs, &local));
    m_nShownSinceTimeLine = 0;
  };
  const uint64_t self = m_pMeetingMainWidget ? m_pMeetingMainWidget->GetSelfUserId() : 0;
  if (senderId == self) {
    if (m_nSendWaitMs < 1) {
      timeLineRule();
      AddSendItem(StringToUInt64(msg.receiveUserId), msg.message, 0, 0);
      ++m_nShownSinceTimeLine;
    } else {
      m_nSendWaitMs = 0;
    }
    return;
  }
  if (!msg.receiveUserId.empty() && msg.receiveUserId != "0") {
    std::string selfText = CommonInfo::GetInstance()->GetMeetingOptions().nid;
    if (selfText.empty()) selfText = UInt64ToString(self);
    if (msg.receiveUserId != selfText) return;  // between two other members
    timeLineRule();
    ShowRemoteMessage(senderId, t, msg.message, false);
    m_nShownSinceTimeLine = 0;
    return;
  }
  timeLineRule();
  ShowRemoteMessage(senderId, t, msg.message, true);
  m_nShownSinceTimeLine = 0;
}

// ---- chat items ----

void qevParticipateListWidget::AddTimeLineIfDue() {
  const uint64_t now = ChatNowMs();
  if (now - m_nLastChatTime <= uint64_t(kTimeLineGapMs)) return;
  m_nLastChatTime = now;
  const time_t secs = time_t(now / 1000);
  struct tm local {};
  AddTimeLine(localtime_r(&secs, &local));
  m_nShownSinceTimeLine = 0;
}

void qevParticipateListWidget::AddTimeLine(const struct tm* local) {
  if (!local || !m_pChatLst) return;
  wchar_t text[16];
  swprintf(text, 16, L"%02d:%02d", local->tm_hour, local->tm_min);
  auto* line = new DuiLib::CListLabelElementUI;
  line->SetFixedHeight(Scaled(18));
  line->SetText(text);
  line->SetAttribute(L"align", L"center");
  line->SetAttribute(L"textcolor", L"#FF999999");
  line->SetAttribute(L"hottextcolor", L"#FF999999");
  line->SetAttribute(L"font", L"12");
  m_pChatLst->Add(line);
}

void qevParticipateListWidget::AddSendItem(uint64_t receiverId, const std::string& utf8Text, int state, uint64_t msgId) {
  if (!m_pChatLst) return;
  DuiLib::CDialogBuilder builder;
  DuiLib::CControlUI* built = builder.Create(L"./skin/layout/chat_list_senditem.xml", nullptr, this, &m_pm);
  auto* item = built ? static_cast<DuiLib::CListContainerElementUI*>(built->GetInterface(L"ListContainerElement"))
                     : nullptr;
  if (!item) {
    delete built;
    return;
  }
  item->SetTag(UINT_PTR(uint32_t(msgId)));
  auto* content = RichEditIn(m_pm, item, L"label_context");
  DuiLib::CControlUI* warning = FindIn<DuiLib::CControlUI>(m_pm, item, L"warning_layout");
  if (warning) {
    if (state == 0) {
      warning->SetVisible(false);
    } else {
      warning->SetVisible(true);
      DuiLib::CControlUI* warnIcon = FindIn<DuiLib::CControlUI>(m_pm, item, L"warning_icon");
      DuiLib::CControlUI* loading = FindIn<DuiLib::CControlUI>(m_pm, item, L"loading_icon");
      if (!warnIcon || !loading) {
        delete item;
        return;
      }
      warnIcon->SetTag(UINT_PTR(uint32_t(msgId)));
      if (state == 1 || state == 3) {
        loading->SetVisible(false);
        warnIcon->SetVisible(true);
        warnIcon->SetToolTip(state == 1 ? kBlockedTip : kFailedTip);
      } else if (state == 2) {
        loading->SetVisible(true);
        warnIcon->SetVisible(false);
      }
    }
  }
  m_pChatLst->Add(item);

  std::wstring receiverName = Utf8ToUnicode(kEveryone);
  if (receiverId != 0) {
    std::shared_ptr<qevMemberListInfo> members = m_pMainWnd ? m_pMainWnd->GetMemberListInfo() : nullptr;
    receiverName.clear();
    if (members) {
      members->TouchChatPartner(receiverId);
      receiverName = Utf8ToUnicode(members->GetUserName(receiverId));
    }
  }
  const bool sameReceiver = receiverName == m_strLastReceiverName;
  m_strLastReceiverName = receiverName;

  FitContent(content, item, Utf8ToUnicode(utf8Text));

  auto* sendTo = AsLabel(FindIn<DuiLib::CControlUI>(m_pm, item, L"label_send_to"));
  auto* receiverLabel = AsLabel(FindIn<DuiLib::CControlUI>(m_pm, item, L"label_receiver_name"));
  auto* privateMark = AsLabel(FindIn<DuiLib::CControlUI>(m_pm, item, L"label_private_chat_flag"));
  auto* userName = AsLabel(FindIn<DuiLib::CControlUI>(m_pm, item, L"label_username"));
  if (sendTo) {
    CalcLabelTextWidth(sendTo);
    sendTo->SetText(Lang(50).c_str());
  }
  if (receiverLabel) {
    receiverLabel->SetText(receiverName.c_str());
    receiverLabel->SetToolTip(receiverName.c_str());
    AdjustLabelWidthToText(receiverLabel);
  }
  if (privateMark) {
    CalcLabelTextWidth(privateMark);
    privateMark->SetText(Lang(52).c_str());
  }
  if (userName) {
    userName->SetAttribute(L"gditext", L"false");
    std::shared_ptr<qevMemberListInfo> members = m_pMainWnd ? m_pMainWnd->GetMemberListInfo() : nullptr;
    auto ci = CommonInfo::GetInstance();
    const std::wstring self =
        Utf8ToUnicode(members ? members->GetUserName(ci->GetSelfUserId()) : ci->GetMeetingOptions().nickname);
    userName->SetText(self.c_str());
    userName->SetToolTip(self.c_str());
    AdjustLabelWidthToText(userName);
  }
  ScrollChatToEndLater();

  // Own messages in a row to one receiver share one header.
  const bool grouped = m_nShownSinceTimeLine != 0 && sameReceiver;
  if (receiverId == 0) {
    Show(userName, !grouped);
    item->SetMinHeight(Scaled(grouped ? 38 : 56));
    Show(privateMark, false);
    Show(receiverLabel, false);
    Show(sendTo, false);
  } else {
    Show(receiverLabel, !grouped);
    Show(privateMark, !grouped);
    Show(sendTo, !grouped);
    Show(userName, false);
    item->SetMinHeight(Scaled(56));
  }
}

void qevParticipateListWidget::SetSendItemState(uint64_t msgId, int state, const std::string& utf8Text) {
  if (!m_pChatLst) return;
  DuiLib::CListContainerElementUI* item = nullptr;
  for (int i = 0; i < m_pChatLst->GetCount() && !item; ++i) {
    DuiLib::CControlUI* c = m_pChatLst->GetItemAt(i);
    auto* element = c ? static_cast<DuiLib::CListContainerElementUI*>(c->GetInterface(L"ListContainerElement")) : nullptr;
    if (element && element->GetTag() == UINT_PTR(uint32_t(msgId))) item = element;
  }
  if (!item) return;
  DuiLib::CControlUI* warning = FindIn<DuiLib::CControlUI>(m_pm, item, L"warning_layout");
  if (!warning) return;
  if (state == 0) {
    warning->SetVisible(false);
    return;
  }
  warning->SetVisible(true);
  DuiLib::CControlUI* warnIcon = FindIn<DuiLib::CControlUI>(m_pm, item, L"warning_icon");
  DuiLib::CControlUI* loading = FindIn<DuiLib::CControlUI>(m_pm, item, L"loading_icon");
  if (!warnIcon || !loading) return;
  warnIcon->SetTag(UINT_PTR(uint32_t(msgId)));
  if (state == 1) {
    auto* content = RichEditIn(m_pm, item, L"label_context");
    if (content && !utf8Text.empty()) content->SetText(Utf8ToUnicode(utf8Text).c_str());
  }
  if (state == 1 || state == 3) {
    loading->SetVisible(false);
    warnIcon->SetVisible(true);
    warnIcon->SetToolTip(state == 1 ? kBlockedTip : kFailedTip);
  } else if (state == 2) {
    loading->SetVisible(true);
    warnIcon->SetVisible(false);
  }
}

void qevParticipateListWidget::ShowRemoteMessage(uint64_t senderId, uint64_t timeMs, const std::string& utf8Text,
                                                 bool toEveryone) {
  if (!m_pChatLst) return;
  DuiLib::CDialogBuilder builder;
  DuiLib::CControlUI* item = builder.Create(L"./skin/layout/chat_list_recvitem.xml", nullptr, this, &m_pm);
  if (!item) return;
  m_pChatLst->Add(item);
  auto* remoteName = AsLabel(FindIn<DuiLib::CControlUI>(m_pm, item, L"label_RemoteName"));
  if (remoteName) remoteName->SetAttribute(L"gditext", L"false");

  std::wstring name;
  if (auto* controller = qev::members::MemberController()) {
    Json::Value member;
    Json::CharReaderBuilder rb;
    std::unique_ptr<Json::CharReader> reader(rb.newCharReader());
    const std::string record = controller->GetMember(senderId);
    std::string errors;
    bool ok = false;
    try {
      ok = reader->parse(record.data(), record.data() + record.size(), &member, &errors) && member.isObject();
    } catch (const std::exception&) {
      ok = false;
    }
    if (ok && member["Name"].isString()) name = Utf8ToUnicode(member["Name"].asString());
    else if (!ok) name = Utf8ToUnicode(kUserWord + UInt64ToString(senderId));
  }
  if (name.empty()) name = Lang(20009);
  if (remoteName) {
    remoteName->SetText(name.c_str());
    remoteName->SetToolTip(name.c_str());
    AdjustLabelWidthToText(remoteName);
  }
  if (auto* chatType = AsLabel(FindIn<DuiLib::CControlUI>(m_pm, item, L"label_ChatType"))) {
    chatType->SetText(Lang(41).c_str());
    chatType->SetVisible(!toEveryone);
    AdjustLabelWidthToText(chatType);
  }
  if (auto* content = RichEditIn(m_pm, item, L"label_RecvContext")) {
    if (utf8Text.empty()) LOGW << "message is null," << utf8Text;
    FitContent(content, item, Utf8ToUnicode(utf8Text));
  }
  if (!toEveryone && m_pMainWnd)
    if (auto members = m_pMainWnd->GetMemberListInfo()) members->TouchChatPartner(senderId);
  ScrollChatToEndLater();
  uint64_t when = timeMs;
  qevUIMsgCenter::GetInstance().SendMsg(kChatTimeMsg, nullptr, reinterpret_cast<intptr_t>(&when), true, 0);
}
