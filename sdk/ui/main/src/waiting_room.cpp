// Waiting-room and meeting-detail events, the banner and the end of watching a share.
#include <json/json.h>
#include <qevsdk/helpers.h>
#include <qevsdk/sdk_log.h>
#include <qevsdk/sys_info.h>

#include "qevmain/main_widget.h"

using namespace qev::mainui;

namespace {

void Toast(const std::wstring& text, int durationMs = 3000) {
  qevNotifyMessageManager::GetInstance()->ShowMessage(text, durationMs, 0, 0);
}

// JSON texts of the meeting service are UTF-8 and parsed as such (no code-page round trip, which
// would lose every character outside the local page).
bool ParseUtf8Json(const std::string& text, Json::Value& out) {
  Json::CharReaderBuilder builder;
  std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  std::string errors;
  try {
    return reader->parse(text.data(), text.data() + text.size(), &out, &errors);
  } catch (const Json::Exception&) {  // nested too deep
    return false;
  }
}

}  // namespace

void qevMeetingMainWidget::OnWaitingMemberChanged(const std::string& action, const std::string& userId,
                                                  const std::string& third, const std::string&, const std::string&) {
  if (!IsSelfHost()) return;
  uint64_t id = StringToUInt64(userId);
  if (action == "remove") {
    LOGI << "[OnWaitingMemberChanged] remove " << " userId = " << userId;
    for (auto* p : {m_participateList, m_secondParticipateList})
      if (p) p->RemoveWaitingMember(id);
  } else if (action == "add") {
    LOGI << "[OnWaitingMemberChanged] add" << " userId = " << userId;
    for (auto* p : {m_participateList, m_secondParticipateList})
      if (p) p->AddWaitingMember(true, id, third, -1, 1);
  }
}

void qevMeetingMainWidget::OnWaitingRoomJoinMeetingFailed(const std::string& json) {
  LOGI << "OnWaitingRoomJoinMeetingFailed json: " << json;
  Json::Value root;
  if (!ParseUtf8Json(json, root) || !root.isArray()) return;
  auto ci = CommonInfo::GetInstance();
  for (const auto& e : root) {
    if (!e.isObject()) continue;
    std::string nid = e["nid"].isString() ? e["nid"].asString() : std::string();
    std::string name = e["name"].isString() ? e["name"].asString() : std::string();
    LOGI << " nid:" << nid << ", name:" << name;
    if (name.empty()) continue;
    Toast(ci->GetLangText(30125) + Utf8ToUnicode(CutName(name)) + ci->GetLangText(30126));
  }
}

void qevMeetingMainWidget::OnWaitingListChanged(int, int) {
  qevUIMsgCenter::GetInstance().SendMsg(132326, nullptr, 0, false, 10);
}

void qevMeetingMainWidget::OnWaitingRoomOpened() {
  if (!IsSelfHost()) return;
  Toast(CommonInfo::GetInstance()->GetLangText(30039));
  for (auto* p : {m_participateList, m_secondParticipateList})
    if (p) p->ShowWaitingRoomTab(true, true);
}

void qevMeetingMainWidget::OnWaitingRoomClosed() {
  if (!IsSelfHost()) return;
  Toast(CommonInfo::GetInstance()->GetLangText(30040));
  qevUIMsgCenter::GetInstance().SendMsg(132327, nullptr, 0, false, 10);
  for (auto* p : {m_participateList, m_secondParticipateList})
    if (p) p->ShowWaitingRoomTab(false, false);
}

void qevMeetingMainWidget::OnWaitingRoomSearchResult(const std::string& json) {
  for (auto* p : {m_participateList, m_secondParticipateList})
    if (p) p->OnShowSearchWaitingroomList(json);
}

void qevMeetingMainWidget::OnMeetingDetailResult(const std::string& json) {
  Json::Value root;
  if (!ParseUtf8Json(json, root)) {
    LOGE << "meeting detail data error:" << json;
    return;
  }
  if (!root.isObject() || !root["shareCopy"].isObject()) return;
  const Json::Value& content = root["shareCopy"]["content"];
  std::string text = content.isString() ? content.asString() : std::string();
  CSysInfo::WriteData2Clipborad(Utf8ToUnicode(text));
  Toast(CommonInfo::GetInstance()->GetLangText(30004), 1000);
}

void qevMeetingMainWidget::ShowBanner(bool show, const std::string& utf8Text) {
  if (!m_menuBar) return;
  if (show) m_menuBar->ShowBanner(Utf8ToUnicode(utf8Text));
  else m_menuBar->StopBanner();
}

void qevMeetingMainWidget::UnSubscribeUserShare(uint64_t userId, int clear) {
  if (!m_videoViewFrame || !m_shareViewerToolbar) return;
  LOGI << "line:" << __LINE__ << " type:" << 125 << FormatUserIdAndName(userId);
  auto ci = CommonInfo::GetInstance();
  bool whiteboard = ci->IsWhiteboardShare();
  if (clear) {
    ci->SetShareUserId(0);
    ci->SetShareState(4);
  }
  if (ci->IsStatsLogInited() && userId != ci->GetSelfUserId())
    ci->AddStatsEventText(whiteboard ? "stop_watching_white_board" : "stop_watching_share", "", "");
  if (m_viewFrames) m_viewFrames->SubscribeUserShare(userId, 0, whiteboard);
  ::ShowWindow(m_shareViewerToolbar->GetHWND(), SW_HIDE);
  m_shareViewerToolbar->ResetAnnotationButton();
  if (m_titleBar) m_titleBar->SetTitleAlignment(true);
  bool twoScreens = ci->IsDualDisplay() && GetSystemMetrics(SM_CMONITORS) > 1;
  if (m_menuBar && !twoScreens) m_menuBar->OnShareHidden();
  qevUIMsgCenter::GetInstance().SendMsg(132113, nullptr, 0, false, 10);
}
