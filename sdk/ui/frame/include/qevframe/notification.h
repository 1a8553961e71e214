// Meeting notifications from the host application (invitations, reminders, changes and
// cancellations of scheduled meetings, finished transcripts, minutes and recordings): one card
// per notice in a window at the bottom right of the screen, newest on top, and the prompt that
// asks whether to leave the current meeting first.
//
// Requests to the API object: UI message 197639 (view details; payload `std::string*` with the
// notification JSON, value the leave-first flag) and 197640 (join; payload `std::string*` with
// the join JSON, value the leave-first flag), both sent synchronously.
//
// Threading: UI thread only.
#pragma once

#include <json/json.h>
#include <qevsdk/ui_msg_center.h>

#include <memory>
#include <string>
#include <vector>

#include "qevframe/base_wnd.h"
#include "qevframe/frame_hooks.h"

// What the notification window needs of the SDK's API object.
class IQevNotificationApi {
 public:
  virtual ~IQevNotificationApi() = default;
  // The API object's meeting status: 1 and 2 count as in a meeting, 3 only while the main
  // meeting window exists, anything else as not in a meeting.
  virtual int GetMeetingStatus() = 0;
};

class qevNotificationBaseItem : public DuiLib::CVerticalLayoutUI, public qevUICallBack {
 public:
  enum Result { kDismiss = 0, kViewDetail = 1, kJoin = 2 };
  explicit qevNotificationBaseItem(int kind) : m_kind(kind) {}
  void OnMsg(int, void*, intptr_t) override {}
  using DuiLib::CVerticalLayoutUI::SetText;  // the card's own text; SetText below sets a child's

  // Builds the card's layout with the window's paint manager.
  bool LoadLayout(DuiLib::CPaintManagerUI& pm);
  virtual int ButtonClicked(DuiLib::CControlUI* control, bool inMeeting);
  void SendViewDetail(int leaveFirst);
  void SendJoinMeeting(int leaveFirst);
  std::string JoinJson() const;
  static std::wstring FormatMeetingNumber(const std::string& cid);

  int GetKind() const { return m_kind; }
  const std::string& GetMid() const { return m_mid; }
  const std::string& GetCid() const { return m_cid; }
  const std::wstring& GetMeetingName() const { return m_meetingName; }
  void SetJsonText(std::string json) { m_json = std::move(json); }
  DuiLib::CControlUI* Find(const wchar_t* name) const;

 protected:
  void SetMeetingName(const std::string& utf8Name, bool asLabel);
  void SetCreatorName(const std::string& utf8Name);
  void SetTime(const std::string& time);
  void SetJoinButtons(int flag);
  void SetTitle(const std::wstring& title);
  void SetEncryption(int lzFlag);
  void SetText(const wchar_t* name, const std::wstring& text);
  void Show(const wchar_t* name, bool on);
  bool OnCardEvent(DuiLib::TEventUI& event);

  int m_kind;
  std::string m_mid, m_cid, m_password, m_json;
  int m_acceptJoins = 0;
  std::wstring m_meetingName;
};

// Kind 1.
class qevNotificationInviteItem : public qevNotificationBaseItem {
 public:
  qevNotificationInviteItem() : qevNotificationBaseItem(1) {}
  void Initialize(const std::string& name, const std::string& creatorName, const std::string& time,
                  const std::string& cid, const std::string& mid, const std::string& password,
                  const std::string& inviter, int state, int lzFlag);
};

// Kind 2.
class qevNotificationMeetingRemindItem : public qevNotificationBaseItem {
 public:
  qevNotificationMeetingRemindItem() : qevNotificationBaseItem(2) {}
  void Initialize(const std::string& name, const std::string& creatorName, const std::string& time,
                  const std::string& cid, const std::string& mid, const std::string& password, int lzFlag);
};

// Kind 4.
class qevNotificationMeetingUpdateItem : public qevNotificationBaseItem {
 public:
  qevNotificationMeetingUpdateItem() : qevNotificationBaseItem(4) {}
  void Initialize(const std::string& name, const std::string& creatorName, const std::string& time,
                  const std::string& cid, const std::string& mid, const std::string& password, int state,
                  int lzFlag);
};

// Kinds 3 (meeting cancelled) and 6 (invitation withdrawn).
class qevNotificationCancelItem : public qevNotificationBaseItem {
 public:
  explicit qevNotificationCancelItem(int kind) : qevNotificationBaseItem(kind) {}
  // `mid`: the withdrawn invitation's (kind 6); a meeting's cancel card keeps none.
  void Initialize(const std::string& creatorName, const std::string& name, const std::string& time,
                  const std::string& mid = "");
  int ButtonClicked(DuiLib::CControlUI*, bool) override { return kDismiss; }
};

// Kinds 7 (transcript) and 8 (minutes).
class qevNotificationMeetingTransferRemindItem : public qevNotificationBaseItem {
 public:
  explicit qevNotificationMeetingTransferRemindItem(int kind) : qevNotificationBaseItem(kind) {}
  void Initialize(const std::string& name, const std::string& time, const std::string& cid, const std::string& mid);
};

// Kind 5.
class qevNotificationRecordItem : public qevNotificationBaseItem {
 public:
  qevNotificationRecordItem() : qevNotificationBaseItem(5) {}
  void Initialize(const std::string& name, const std::string& creator, const std::string& creatorName,
                  const std::string& time, const std::string& ownerNid, const std::string& ownerName,
                  std::vector<std::string> shareUrls);
  int ButtonClicked(DuiLib::CControlUI* control, bool inMeeting) override;
  const std::vector<std::string>& GetShareUrls() const { return m_shareUrls; }

 private:
  std::vector<std::string> m_shareUrls;
};

// Asks whether to leave the current meeting to view (1) or join (0). Owns the card it acts for
// and deletes it exactly once: on its first click or with itself.
class qevNotificationPromptWnd : public qevBaseWndImpl {
 public:
  qevNotificationPromptWnd(int view, qevNotificationBaseItem* card) : m_view(view), m_card(card) {}
  // The API object's form: keys "meetingName", "cid", "meetPasswd"; always a join.
  explicit qevNotificationPromptWnd(Json::Value value) : m_view(0), m_value(std::move(value)), m_hasValue(true) {}
  ~qevNotificationPromptWnd() override;
  qevNotificationBaseItem* GetCard() const { return m_card; }

 protected:
  DuiLib::CDuiString GetSkinFile() override { return L"./skin/layout/notification_prompt_window.xml"; }
  void InitWindow() override;
  void HandleNotify(DuiLib::TNotifyUI& msg) override;

 private:
  int m_view;
  qevNotificationBaseItem* m_card = nullptr;
  Json::Value m_value;
  bool m_hasValue = false;
};

class qevNotificationWindow : public qevBaseWndImpl {
 public:
  explicit qevNotificationWindow(IQevNotificationApi* api) : m_api(api) {}
  ~qevNotificationWindow() override;

  bool AddInviteNotification(const std::string& json, const std::string& currentMeetingId);
  bool AddMeetingUpdateNotification(const std::string& json, const std::string& currentMeetingId);
  bool AddMeetingTransferReminderNotification(const std::string& json);
  bool AddRecordCompleteNotification(const std::string& json);
  void HidePrompt();

  // Takes the card: shown in a prompt over the main window, or deleted when there is none.
  void ShowPrompt(int view, qevNotificationBaseItem* card);
  int GetItemCount() const;
  qevNotificationBaseItem* GetItem(int index) const;
  qevNotificationPromptWnd* GetPrompt() const { return m_prompt; }

 protected:
  DuiLib::CDuiString GetSkinFile() override { return L"./skin/layout/notification_window.xml"; }
  void InitWindow() override;
  void HandleNotify(DuiLib::TNotifyUI& msg) override;

 private:
  void AddItem(qevNotificationBaseItem* card);
  void RemoveItem(qevNotificationBaseItem* card, bool destroy);
  void RemoveItemByMid(int kind, const std::string& mid);
  void Relayout();
  template <typename Card, typename... A>
  Card* MakeCard(A&&... args);

  IQevNotificationApi* m_api;
  DuiLib::CContainerUI* m_items = nullptr;
  qevNotificationPromptWnd* m_prompt = nullptr;
};
