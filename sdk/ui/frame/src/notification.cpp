#include "qevframe/notification.h"

#include <qevsdk/common_info.h>
#include <qevsdk/sdk_log.h>
#include <qevsdk/window_helpers.h>

#include <cmath>
#include <sstream>

#include "qevframe/text_util.h"

using qev::frame::Utf8ToWide;

namespace {

bool Parse(const std::string& text, Json::Value& out) {
  Json::CharReaderBuilder b;
  b["allowComments"] = true;
  std::string errors;
  std::istringstream in(text);
  // Every notification is an object; any other root would throw out of the first key read.
  try {
    return Json::parseFromStream(b, in, &out, &errors) && out.isObject();
  } catch (const Json::Exception&) {  // nested too deep
    return false;
  }
}

// The text of a key, as jsoncpp converts it ("" for a missing key); numbers and booleans are
// written out, objects and arrays give "".
std::string Str(const Json::Value& v, const char* key) {
  const Json::Value& x = v[key];
  if (x.isString()) return x.asString();
  if (x.isNull() || x.isObject() || x.isArray()) return {};
  return x.asString();
}

int Int(const Json::Value& v, const char* key) {
  const Json::Value& x = v[key];
  // A number outside the int range counts as none (jsoncpp would throw).
  return (x.isNumeric() || x.isBool()) && x.isConvertibleTo(Json::intValue) ? x.asInt() : 0;
}

int Round(double v) { return static_cast<int>(std::lround(v)); }

}  // namespace

// ---------------------------------------------------------------------------------------------
// Cards

DuiLib::CControlUI* qevNotificationBaseItem::Find(const wchar_t* name) const {
  return m_pManager ? m_pManager->FindSubControlByName(const_cast<qevNotificationBaseItem*>(this), name) : nullptr;
}

bool qevNotificationBaseItem::LoadLayout(DuiLib::CPaintManagerUI& pm) {
  DuiLib::CDialogBuilder builder;
  if (!builder.Create(L"./skin/layout/notification_item.xml", nullptr, nullptr, &pm, this)) return false;
  for (auto* name : {L"btn_meetinginfo", L"btn_accept", L"btn_reject", L"lbl_encryption"}) {
    auto* c = Find(name);
    if (!c) continue;
    c->SetTag(reinterpret_cast<UINT_PTR>(this));
    c->OnEvent += [this](void* p) { return OnCardEvent(*static_cast<DuiLib::TEventUI*>(p)); };
  }
  return true;
}

bool qevNotificationBaseItem::OnCardEvent(DuiLib::TEventUI& event) {
  if (!event.pSender) return true;
  std::wstring name = event.pSender->GetName().GetData();
  auto bk = [&](DWORD down, DWORD enter, DWORD leave) {
    if (event.Type == DuiLib::UIEVENT_BUTTONDOWN) event.pSender->SetBkColor(down);
    else if (event.Type == DuiLib::UIEVENT_MOUSEENTER) event.pSender->SetBkColor(enter);
    else if (event.Type == DuiLib::UIEVENT_MOUSELEAVE) event.pSender->SetBkColor(leave);
  };
  if (name == L"btn_reject") {
    bk(0xFFE1E2ED, 0xFFEEEFF4, 0xFFFFFFFF);
  } else if (name == L"btn_accept") {
    bk(0xFF006BE5, 0xFF3393FF, 0xFF0078FF);
  } else if (name == L"btn_meetinginfo") {
    bk(0xFFE1E2ED, 0xFFEEEFF4, 0);
    if (event.Type == DuiLib::UIEVENT_MOUSEENTER) Show(L"tooltip_container", true);
    if (event.Type == DuiLib::UIEVENT_MOUSELEAVE) Show(L"tooltip_container", false);
  } else if (name == L"lbl_encryption") {
    if (event.Type == DuiLib::UIEVENT_MOUSEENTER) Show(L"encryption_tooltip_container", true);
    if (event.Type == DuiLib::UIEVENT_MOUSELEAVE) Show(L"encryption_tooltip_container", false);
  }
  return true;
}

void qevNotificationBaseItem::SetText(const wchar_t* name, const std::wstring& text) {
  if (auto* c = Find(name)) c->SetText(text.c_str());
}

void qevNotificationBaseItem::Show(const wchar_t* name, bool on) {
  if (auto* c = Find(name)) c->SetVisible(on);
}

void qevNotificationBaseItem::SetMeetingName(const std::string& utf8Name, bool asLabel) {
  m_meetingName = Utf8ToWide(utf8Name);
  std::wstring shown = L"\u4F1A\u8BAE\u540D\u79F0: " + qev::frame::CutName(m_meetingName, 14);
  if (asLabel) {
    SetText(L"lbl_meetinginfo", shown);
    return;
  }
  auto* btn = dynamic_cast<DuiLib::CLabelUI*>(Find(L"btn_meetinginfo"));
  if (!btn) return;
  btn->SetText(shown.c_str());
  int fitted = qev::frame::MeasureText(btn, shown).cx;
  int w = Round(fitted / GetDpiScale());
  wchar_t image[160];
  swprintf(image, 160, L"autopng='true' file='skin/images/notification_arrow.png' dest='%d,4,%d,20'", w + 2, w + 14);
  btn->SetAttribute(L"bkimage", image);
  btn->SetFixedWidth(qev::frame::Scaled(w + 14));
}

void qevNotificationBaseItem::SetCreatorName(const std::string& utf8Name) {
  SetText(L"lbl_creator", qev::frame::CutName(Utf8ToWide(utf8Name), 14));
}

void qevNotificationBaseItem::SetTime(const std::string& time) { SetText(L"lbl_time", Utf8ToWide(time)); }

void qevNotificationBaseItem::SetJoinButtons(int flag) {
  m_acceptJoins = flag;
  SetText(L"btn_reject", flag ? L"\u6682\u4E0D\u5165\u4F1A" : L"\u77E5\u9053\u4E86");
  SetText(L"btn_accept", flag ? L"\u7ACB\u5373\u5165\u4F1A" : L"\u67E5\u770B\u65E5\u7A0B");
}

void qevNotificationBaseItem::SetTitle(const std::wstring& title) { SetText(L"lbl_title", title); }

void qevNotificationBaseItem::SetEncryption(int lzFlag) {
  LOGI << "lzFlag:" << lzFlag;
  Show(L"lbl_encryption", lzFlag != 0);
}

std::wstring qevNotificationBaseItem::FormatMeetingNumber(const std::string& cid) {
  if (cid.empty()) return L"";
  if (cid.size() > 7) return Utf8ToWide(cid.substr(0, 3) + " " + cid.substr(3, 4) + " " + cid.substr(7));
  long long v = 0;
  for (size_t i = 0; i < cid.size() && cid[i] >= '0' && cid[i] <= '9'; ++i) v = v * 10 + (cid[i] - '0');
  return std::to_wstring(v);
}

int qevNotificationBaseItem::ButtonClicked(DuiLib::CControlUI* control, bool inMeeting) {
  std::wstring name = control ? control->GetName().GetData() : L"";
  if (name == L"btn_meetinginfo") return kViewDetail;
  if (name != L"btn_accept") return kDismiss;
  if (m_acceptJoins == 0) return kViewDetail;
  if (inMeeting && m_cid == CommonInfo::GetInstance()->GetMeetingId()) {
    LOGI << "had enter meeting:" << m_cid;
    return kDismiss;
  }
  return kJoin;
}

std::string qevNotificationBaseItem::JoinJson() const {
  Json::Value v;
  v["meetingNumber"] = m_cid;
  v["password"] = m_password;
  v["type"] = 5;
  return Json::StyledWriter().write(v);
}

void qevNotificationBaseItem::SendViewDetail(int leaveFirst) {
  std::string text = m_json;
  qevUIMsgCenter::GetInstance().SendMsg(197639, &text, leaveFirst, true, 0);
}

void qevNotificationBaseItem::SendJoinMeeting(int leaveFirst) {
  std::string text = JoinJson();
  qevUIMsgCenter::GetInstance().SendMsg(197640, &text, leaveFirst, true, 0);
}

namespace {
// "【" + inviter cut as one text at 8 characters, then "】" and the invitation.
std::wstring InviteTitle(const std::string& inviter) {
  std::wstring head = qev::frame::CutName(L"\u3010" + Utf8ToWide(inviter), 8);
  return head + L"\u3011\u9080\u8BF7\u60A8\u52A0\u5165\u89C6\u9891\u4F1A\u8BAE";
}
}  // namespace

void qevNotificationInviteItem::Initialize(const std::string& name, const std::string& creatorName,
                                           const std::string& time, const std::string& cid, const std::string& mid,
                                           const std::string& password, const std::string& inviter, int state,
                                           int lzFlag) {
  SetMeetingName(name, false);
  SetCreatorName(creatorName);
  SetTime(time);
  m_mid = mid;
  m_cid = cid;
  m_password = password;
  SetJoinButtons(state);
  SetTitle(InviteTitle(inviter));
  SetEncryption(lzFlag);
}

void qevNotificationMeetingRemindItem::Initialize(const std::string& name, const std::string& creatorName,
                                                  const std::string& time, const std::string& cid,
                                                  const std::string& mid, const std::string& password, int lzFlag) {
  SetMeetingName(name, false);
  SetCreatorName(creatorName);
  SetTime(time);
  m_mid = mid;
  m_cid = cid;
  m_password = password;
  SetJoinButtons(1);
  SetTitle(L"\u60A8\u7684\u4F1A\u8BAE\u5373\u5C06\u5F00\u59CB");
  SetEncryption(lzFlag);
}

void qevNotificationMeetingUpdateItem::Initialize(const std::string& name, const std::string& creatorName,
                                                  const std::string& time, const std::string& cid,
                                                  const std::string& mid, const std::string& password, int state,
                                                  int lzFlag) {
  SetMeetingName(name, false);
  SetCreatorName(creatorName);
  SetTime(time);
  m_mid = mid;
  m_cid = cid;
  m_password = password;
  SetJoinButtons(state);
  SetTitle(L"\u4F1A\u8BAE\u65F6\u95F4\u53D8\u66F4\u63D0\u9192");
  SetEncryption(lzFlag);
}

void qevNotificationCancelItem::Initialize(const std::string& creatorName, const std::string& name,
                                           const std::string& time, const std::string& mid) {
  m_mid = mid;
  SetMeetingName(name, true);
  SetCreatorName(creatorName);
  SetTime(time);
  Show(L"btn_reject", false);
  Show(L"btn_meetinginfo", false);
  Show(L"lbl_reject", true);
  Show(L"lbl_meetinginfo", true);
  SetTitle(m_kind == 6 ? L"\u4F1A\u8BAE\u9080\u8BF7\u53D6\u6D88\u63D0\u9192" : L"\u4F1A\u8BAE\u53D6\u6D88\u63D0\u9192");
  SetText(L"btn_accept", L"\u77E5\u9053\u4E86");
}

void qevNotificationMeetingTransferRemindItem::Initialize(const std::string& name, const std::string& time,
                                                          const std::string& cid, const std::string& mid) {
  SetMeetingName(name, false);
  SetTime(time);
  m_mid = mid;
  m_cid = cid;
  SetTitle(m_kind == 7 ? L"\u5F55\u5236\u8F6C\u5199\u6587\u4EF6\u5DF2\u751F\u6210"
                       : L"\u4F1A\u8BAE\u7EAA\u8981\u6587\u4EF6\u5DF2\u751F\u6210");
  SetText(L"lbl_creator_title", L"\u4F1A \u8BAE \u53F7:");
  SetText(L"lbl_creator", FormatMeetingNumber(cid));
  Show(L"btn_reject", false);
  Show(L"lbl_reject", true);
  SetText(L"btn_accept", L"\u524D\u5F80\u67E5\u770B");
}

void qevNotificationRecordItem::Initialize(const std::string& name, const std::string& creator,
                                           const std::string& creatorName, const std::string& time,
                                           const std::string& ownerNid, const std::string& ownerName,
                                           std::vector<std::string> shareUrls) {
  SetMeetingName(name, false);
  std::wstring notice;
  if (ownerNid != creator) {
    SetText(L"lbl_creator_title", L"\u5F55 \u5236 \u8005:");
    SetText(L"lbl_creator", Utf8ToWide(ownerName));
    notice = L"\u4F1A\u8BAE\u5F55\u5236\u6587\u4EF6\u5DF2\u751F\u6210\uFF0C\u8BF7\u8054\u7CFB\u5F55\u5236\u8005\u83B7\u53D6";
  } else {
    SetText(L"lbl_creator_title", L"\u521B \u4F1A \u8005:");
    SetText(L"lbl_creator", Utf8ToWide(creatorName));
    notice = L"\u4F1A\u8BAE\u5F55\u5236\u6587\u4EF6\u5DF2\u751F\u6210\uFF0C\u8BF7\u8054\u7CFB\u521B\u4F1A\u8005\u83B7\u53D6";
  }
  SetTime(time);
  const std::wstring known = L"\u77E5\u9053\u4E86";
  if (ownerNid == std::to_string(CommonInfo::GetInstance()->GetSelfUserId())) {
    m_shareUrls = std::move(shareUrls);
    if (m_shareUrls.empty()) {
      LOGE << "not found share url";
      Show(L"btn_reject", false);
      Show(L"lbl_reject", true);
      SetText(L"btn_accept", known);
      SetTitle(notice);
    } else {
      SetText(L"btn_reject", known);
      SetText(L"btn_accept", L"\u524D\u5F80\u4E0B\u8F7D");
      SetTitle(L"\u4F1A\u8BAE\u5F55\u5236\u6587\u4EF6\u5DF2\u751F\u6210");
    }
  } else {
    Show(L"btn_reject", false);
    Show(L"lbl_reject", true);
    SetText(L"btn_accept", known);
    SetTitle(notice);
  }
}

int qevNotificationRecordItem::ButtonClicked(DuiLib::CControlUI* control, bool) {
  std::wstring name = control ? control->GetName().GetData() : L"";
  if (name == L"btn_meetinginfo") return kViewDetail;
  auto* reject = Find(L"btn_reject");
  if (name == L"btn_accept" && reject && reject->IsVisible()) return kViewDetail;
  return kDismiss;
}

// ---------------------------------------------------------------------------------------------
// Prompt

qevNotificationPromptWnd::~qevNotificationPromptWnd() { delete m_card; }

void qevNotificationPromptWnd::InitWindow() {
  if (auto* p = m_pm.FindControl(L"lbl_prompt"))
    p->SetText(m_view ? L"\u786E\u5B9A\u79BB\u5F00\u5F53\u524D\u4F1A\u8BAE\u53BB\u67E5\u770B"
                      : L"\u786E\u5B9A\u79BB\u5F00\u5F53\u524D\u4F1A\u8BAE\u53BB\u53C2\u52A0");
  std::wstring name = m_card ? m_card->GetMeetingName() : Utf8ToWide(m_value["meetingName"].isString() ? m_value["meetingName"].asString() : "");
  name = qev::frame::CutName(name, m_view ? 13 : 15);
  if (auto* l = m_pm.FindControl(L"lbl_name")) l->SetText((L"[" + name + L"]\u5417\uFF1F").c_str());
}

void qevNotificationPromptWnd::HandleNotify(DuiLib::TNotifyUI& msg) {
  if (msg.sType != L"click" || !msg.pSender) return;
  if (msg.pSender->GetName() == L"btn_accept") {
    if (m_card) {
      if (m_view) m_card->SendViewDetail(1);
      else m_card->SendJoinMeeting(1);
    } else if (m_hasValue) {
      Json::Value v;
      v["meetingNumber"] = m_value["cid"].isString() ? m_value["cid"].asString() : "";
      v["password"] = m_value["meetPasswd"].isString() ? m_value["meetPasswd"].asString() : "";
      v["type"] = 5;
      std::string text = Json::StyledWriter().write(v);
      qevUIMsgCenter::GetInstance().SendMsg(197640, &text, 1, true, 0);
    }
  }
  // The card goes with the first click; the destructor then has nothing left to delete.
  delete m_card;
  m_card = nullptr;
  ShowWindow(false, false);
}

// ---------------------------------------------------------------------------------------------
// Window

qevNotificationWindow::~qevNotificationWindow() { DestroyAndDeleteWindow(m_prompt); }

void qevNotificationWindow::InitWindow() {
  m_items = dynamic_cast<DuiLib::CContainerUI*>(m_pm.FindControl(L"item_container"));
  if (auto* close = m_pm.FindControl(L"btn_closeButton")) {
    close->OnEvent += [](void* p) {
      auto& e = *static_cast<DuiLib::TEventUI*>(p);
      if (e.Type == DuiLib::UIEVENT_BUTTONDOWN) e.pSender->SetBkColor(0xFFE1E2ED);
      else if (e.Type == DuiLib::UIEVENT_MOUSEENTER) e.pSender->SetBkColor(0xFFEEEFF4);
      else if (e.Type == DuiLib::UIEVENT_MOUSELEAVE) e.pSender->SetBkColor(0xFFF3F4F9);
      return true;
    };
  }
}

template <typename Card, typename... A>
Card* qevNotificationWindow::MakeCard(A&&... args) {
  auto* card = new Card(std::forward<A>(args)...);
  card->SetManager(&m_pm, nullptr, false);
  card->LoadLayout(m_pm);
  return card;
}

int qevNotificationWindow::GetItemCount() const { return m_items ? m_items->GetCount() : 0; }

qevNotificationBaseItem* qevNotificationWindow::GetItem(int index) const {
  return m_items ? dynamic_cast<qevNotificationBaseItem*>(m_items->GetItemAt(index)) : nullptr;
}

void qevNotificationWindow::AddItem(qevNotificationBaseItem* card) {
  if (!m_items) {
    delete card;
    return;
  }
  if (auto* first = GetItem(0))
    if (auto* line = first->Find(L"splitter_line")) line->SetBkColor(0xFFE1E2ED);
  m_items->AddAt(card, 0);
  Relayout();
}

void qevNotificationWindow::RemoveItem(qevNotificationBaseItem* card, bool destroy) {
  if (!m_items) return;
  m_items->Remove(card, !destroy);
  if (auto* first = GetItem(0))
    if (auto* line = first->Find(L"splitter_line")) line->SetBkColor(0);
  Relayout();
}

void qevNotificationWindow::RemoveItemByMid(int kind, const std::string& mid) {
  for (int i = 0; i < GetItemCount(); ++i) {
    auto* card = GetItem(i);
    if (card && card->GetKind() == kind && card->GetMid() == mid) {
      RemoveItem(card, true);
      return;
    }
  }
}

void qevNotificationWindow::Relayout() {
  int cards = GetItemCount();
  if (cards == 0) {
    ShowWindow(false, false);
    return;
  }
  m_items->SetFixedHeight(qev::frame::Scaled(192 * cards));
  if (cards > 2) return;  // three or more keep the two-card window
  double s = GetDpiScale();
  RECT desktop{};
  ::GetWindowRect(::GetDesktopWindow(), &desktop);
  RECT client{};
  ::GetClientRect(m_hWnd, &client);
  int height = Round((192 * cards + 32) * s);
  int width = client.right - client.left;
  int taskbar = 0;
  if (HWND tray = ::FindWindowW(L"Shell_TrayWnd", nullptr)) {
    RECT t{};
    ::GetWindowRect(tray, &t);
    if (t.bottom == desktop.bottom && t.right - t.left == desktop.right - desktop.left) taskbar = t.bottom - t.top;
  }
  ::SetWindowPos(m_hWnd, nullptr, desktop.right - width - Round(8 * s), desktop.bottom - height - Round(8 * s) - taskbar,
                 width, height, SWP_NOZORDER | SWP_NOACTIVATE);
}

bool qevNotificationWindow::AddInviteNotification(const std::string& json, const std::string& currentMeetingId) {
  Json::Value v;
  if (!Parse(json, v)) {
    LOGE << "parse param error";
    return false;
  }
  // Logged without the meeting password.
  Json::Value shown = v;
  if (shown.isObject() && shown.isMember("meetPasswd")) shown["meetPasswd"] = "***";
  LOGI << Json::FastWriter().write(shown);
  std::string cid = Str(v, "cid"), action = Str(v, "action");
  if (action == "disinvite") {
    auto* card = MakeCard<qevNotificationCancelItem>(6);
    // The card keeps the mid, so that a later cancel of the meeting takes it away too.
    card->Initialize(Str(v, "creatorName"), Str(v, "name"), Str(v, "time"), Str(v, "mid"));
    AddItem(card);
    RemoveItemByMid(1, Str(v, "mid"));
    return true;
  }
  if (cid == currentMeetingId) {
    LOGW << "had enter meeting:" << currentMeetingId;
    return false;
  }
  auto* card = MakeCard<qevNotificationInviteItem>();
  card->SetJsonText(json);
  card->Initialize(Str(v, "name"), Str(v, "creatorName"), Str(v, "time"), cid, Str(v, "mid"), Str(v, "meetPasswd"),
                   Str(v, "inviter"), Int(v, "state"), Int(v, "lzFlag"));
  AddItem(card);
  return true;
}

bool qevNotificationWindow::AddMeetingUpdateNotification(const std::string& json, const std::string& currentMeetingId) {
  Json::Value v;
  if (!Parse(json, v)) {
    LOGE << "parse param error";
    return false;
  }
  std::string cid = Str(v, "cid"), action = Str(v, "action");
  LOGI << " action:" << action;
  if (action == "cancelMeeting") {
    auto* card = MakeCard<qevNotificationCancelItem>(3);
    card->Initialize(Str(v, "creatorName"), Str(v, "name"), Str(v, "time"));
    AddItem(card);
    for (int kind : {2, 4, 1, 6}) RemoveItemByMid(kind, Str(v, "mid"));
    return true;
  }
  if (action == "changeMeeting") {
    auto* card = MakeCard<qevNotificationMeetingUpdateItem>();
    card->SetJsonText(json);
    card->Initialize(Str(v, "name"), Str(v, "creatorName"), Str(v, "time"), cid, Str(v, "mid"), Str(v, "meetPasswd"),
                     Int(v, "state"), Int(v, "lzFlag"));
    AddItem(card);
    return true;
  }
  if (action == "reminder") {
    if (cid == currentMeetingId) {
      LOGW << "had enter meeting:" << currentMeetingId;
      return false;
    }
    auto* card = MakeCard<qevNotificationMeetingRemindItem>();
    card->SetJsonText(json);
    card->Initialize(Str(v, "name"), Str(v, "creatorName"), Str(v, "time"), cid, Str(v, "mid"), Str(v, "meetPasswd"),
                     Int(v, "lzFlag"));
    AddItem(card);
    return true;
  }
  LOGE << "action not found:" << action;
  return false;
}

bool qevNotificationWindow::AddMeetingTransferReminderNotification(const std::string& json) {
  Json::Value v;
  if (!Parse(json, v)) {
    LOGE << "parse param error";
    return false;
  }
  std::string cid = Str(v, "cid"), action = Str(v, "action");
  int kind = action == "transferComplete" ? 7 : action == "makeSummaryComplete" ? 8 : 0;
  if (kind == 0) {
    LOGE << "not found correct action";
    return false;
  }
  auto* card = MakeCard<qevNotificationMeetingTransferRemindItem>(kind);
  card->SetJsonText(json);
  card->Initialize(Str(v, "name"), Str(v, "time"), cid, Str(v, "mid"));
  AddItem(card);
  return true;
}

bool qevNotificationWindow::AddRecordCompleteNotification(const std::string& json) {
  Json::Value v;
  if (!Parse(json, v)) {
    LOGE << "parse param error";
    return false;
  }
  auto* card = MakeCard<qevNotificationRecordItem>();
  card->SetJsonText(json);
  std::vector<std::string> urls;
  const Json::Value& details = v["details"];
  if (details.isArray())
    for (const auto& d : details) urls.push_back(d.isObject() ? Str(d, "shareUrl") : std::string());
  const Json::Value& owner = v["owner"];
  std::string ownerName = owner.isObject() ? Str(owner, "name") : "";
  std::string ownerNid = owner.isObject() ? Str(owner, "nid") : "";
  card->Initialize(Str(v, "name"), Str(v, "creator"), Str(v, "creatorName"), Str(v, "time"), ownerNid, ownerName,
                   std::move(urls));
  AddItem(card);
  return true;
}

void qevNotificationWindow::HidePrompt() {
  if (m_prompt && m_prompt->GetHWND() && ::IsWindow(m_prompt->GetHWND())) m_prompt->ShowWindow(false, false);
}

void qevNotificationWindow::ShowPrompt(int view, qevNotificationBaseItem* card) {
  IQevMainWindow* main = qev::frame::AskMainWindow();
  if (!main) {
    LOGE << "not found main frame";
    delete card;  // taken off the list and shown nowhere: not kept alive
    return;
  }
  HWND mh = main->GetMainHwnd();
  if (::IsIconic(mh)) {
    ::ShowWindow(mh, SW_RESTORE);
    ForceForegroundWindow(mh, true);
  }
  DestroyAndDeleteWindow(m_prompt);
  m_prompt = new qevNotificationPromptWnd(view, card);
  m_prompt->Create(main->GetVideoViewHwnd(), L"", WS_POPUP, WS_EX_WINDOWEDGE | WS_EX_TOOLWINDOW);
  HWND ph = m_prompt->GetHWND();
  if (!ph) return;
  RECT client{};
  ::GetClientRect(ph, &client);
  CenterWindowOnWindowWithSize(ph, mh, client.right - client.left, client.bottom - client.top);
  m_prompt->ShowWindow(true, true);
  ::SetForegroundWindow(ph);
  ::BringWindowToTop(ph);
}

void qevNotificationWindow::HandleNotify(DuiLib::TNotifyUI& msg) {
  if (msg.sType != L"click" || !msg.pSender) return;
  if (msg.pSender->GetName() == L"btn_closeButton") {
    if (m_items) m_items->RemoveAll();
    ShowWindow(false, false);
    return;
  }
  auto* card = reinterpret_cast<qevNotificationBaseItem*>(msg.pSender->GetTag());
  if (!card) {
    LOGE << "not found item tag";
    return;
  }
  int status = m_api ? m_api->GetMeetingStatus() : 0;
  LOGI << "status is " << status;
  bool inMeeting = status == 1 || status == 2 || (status == 3 && qev::frame::AskMainWindow() != nullptr);
  int result = card->ButtonClicked(msg.pSender, inMeeting);
  if (result == qevNotificationBaseItem::kDismiss) {
    RemoveItem(card, true);
    return;
  }
  RemoveItem(card, false);
  if (inMeeting) {
    DestroyAndDeleteWindow(m_prompt);
    m_prompt = nullptr;
    ShowPrompt(result == qevNotificationBaseItem::kViewDetail ? 1 : 0, card);
    return;
  }
  if (result == qevNotificationBaseItem::kViewDetail) card->SendViewDetail(0);
  else card->SendJoinMeeting(0);
  delete card;
}
