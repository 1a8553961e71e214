// One row of the member list ("PUserItem") and the controls inside it: row buttons bound to their
// row ("UserItemButton", "UserAudioButton") and the role badge ("UserRoleLabel"). The member-list
// window makes them through its builder callback, calls BuildItem once the row has a manager and
// then drives the row with the setters; clicks reach the window as the kit's "click" and the window
// asks the clicked button for its row's user id.
//
// Threading: UI thread (the owner of the control tree).
#pragma once

#include <UIlib.h>

#include <cstdint>
#include <string>
#include <vector>

class CMemberNameLabel;
class CUserShareStateImg;

// Binds a child control to the row it belongs to; the row pushes its hover through it.
class CVirtualUserElement {
 public:
  virtual ~CVirtualUserElement() = default;
  virtual void SetHover(bool hover) = 0;
  virtual void SetUserElement(CVirtualUserElement* owner) { m_pUserElement = owner; }
  virtual void Reserved() {}
  virtual int64_t GetUserId() { return m_pUserElement ? m_pUserElement->GetUserId() : 0; }
  virtual std::string GetBoundName() { return m_pUserElement ? m_pUserElement->GetBoundName() : std::string(); }
  bool IsHover() const { return m_bHover; }

 protected:
  bool m_bHover = false;
  CVirtualUserElement* m_pUserElement = nullptr;
};

// A row button: "bkcolor" while the row is not hovered; else "bkcolor2", then "bkcolor3" while the
// mouse is on it and 0xFF006BE5 while pressed. Draws "hotimage" for a hovered row, else
// "normalimage".
class CUserItemButton : public DuiLib::CButtonUI, public CVirtualUserElement {
 public:
  LPCTSTR GetClass() const override { return L"UserItemButton"; }
  LPVOID GetInterface(LPCTSTR pstrName) override;
  void SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) override;
  void DoEvent(DuiLib::TEventUI& event) override;
  void PaintBkColor(DuiLib::ICanvasUI& canvas) override;
  void PaintStatusImage(DuiLib::ICanvasUI& canvas) override;
  void SetHover(bool hover) override;
  bool IsHot() const { return m_bHot; }
  bool IsPressed() const { return m_bPressed; }

 protected:
  bool m_bHot = false;
  bool m_bPressed = false;
  DWORD m_dwBackColor3 = 0;
};

// The row's microphone: closed image at level -1, else one of six level images.
class CUserAudioButton : public CUserItemButton {
 public:
  CUserAudioButton();
  LPCTSTR GetClass() const override { return L"UserAudioButton"; }
  void SetMuted(bool muted);
  void SetVolume(int volume);
  int GetLevel() const { return m_nLevel; }
  void PaintStatusImage(DuiLib::ICanvasUI& canvas) override;

 private:
  int m_nLevel = -1;
  std::vector<DuiLib::TDrawInfo> m_vecNormalImages, m_vecHoverImages;
  DuiLib::TDrawInfo m_diClosedNormal, m_diClosedHover;
};

// Host, speaker and co-role marks and the offline texts, on a role colour.
class CUserRoleLabel : public DuiLib::CLabelUI {
 public:
  enum : unsigned { RoleHost = 0x01, RoleGuest = 0x02, RoleSpeaker = 0x08, RoleCoRole = 0x10 };
  CUserRoleLabel();
  LPCTSTR GetClass() const override { return L"UserRoleLabel"; }
  LPVOID GetInterface(LPCTSTR pstrName) override;
  void SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) override;
  void SetRoleState(unsigned state);
  void AddRoleState(unsigned bits);
  void RemoveRoleState(unsigned bits);
  unsigned GetRoleState() const { return m_uRoleState; }
  void SetJoinState(int state);
  int GetJoinState() const { return m_nJoinState; }
  void UpdateRoleText();
  void PaintBkColor(DuiLib::ICanvasUI& canvas) override;
  void PaintText(DuiLib::ICanvasUI& canvas) override;

 private:
  DWORD m_dwSpeakerColor = 0, m_dwHostColor = 0, m_dwHostOfflineColor = 0, m_dwOfflineColor = 0;
  unsigned m_uRoleState = 0;
  int m_nJoinState = 0;
  DuiLib::CDuiString m_strHostText, m_strSpeakerText, m_strCoRoleText, m_strOfflineText, m_strOtherStateText;
};

// One member-list row.
class CPUserItemEx : public DuiLib::CListContainerElementUI, public CVirtualUserElement {
 public:
  LPCTSTR GetClass() const override { return L"PUserItem"; }
  LPVOID GetInterface(LPCTSTR pstrName) override;

  void BuildItem();
  void SetUserInfo(int64_t userId, const std::string& utf8Name, int micState, int cameraState, double joinTime,
                   int joinState, bool anonymous);
  void SetJoinState(int state);
  void SetIdentity(int64_t userId, const std::string& utf8Name);
  void SetTerminalType(const std::string& type);
  void SetTerminalModel(const std::string& model) { m_strTerminalModel = model; }
  void SetWaitingRoom(bool waiting) { m_bWaitingRoom = waiting; }
  void SetSortKey(int64_t key) { m_nSortKey = key; }

  void SetHost(bool host);
  void SetSpeaker(bool speaker);
  void SetCoRole(bool coRole);
  void SetShareState(int state);
  void SetAudioMuted(bool muted);
  void UpdateAudioLevel(int volume);
  void SetVideoMuted(bool muted);
  void SetHandUp(bool up);
  void SetHandUpPassive(bool passive);
  void SetActionButtonsVisible(bool video, bool audio, bool more);
  void UpdateAudioTooltip(bool muted);
  void UpdateVideoTooltip(bool muted);
  void CopyFrom(CPUserItemEx* source);

  int64_t GetUserId() override { return m_nUserId; }
  void SetHover(bool hover) override;
  std::string GetUserName() const { return m_strUserName; }
  const std::string& GetTerminalType() const { return m_strTerminalType; }
  const std::string& GetTerminalModel() const { return m_strTerminalModel; }
  int64_t GetSortKey() const { return m_nSortKey; }
  double GetJoinTime() const { return m_dJoinTime; }
  bool IsHost() const { return m_bHost; }
  int GetShareState() const { return m_nShareState; }
  bool IsSpeaker() const { return m_bSpeaker; }
  bool IsCoRole() const { return m_bCoRole; }
  bool IsAudioMuted() const { return m_bAudioMuted; }
  bool IsVideoMuted() const { return m_bVideoMuted; }
  bool IsHandUp() const { return m_bHandUp; }
  bool IsOnline() const { return m_nJoinState == 1; }
  bool IsWaitingRoom() const { return m_bWaitingRoom; }
  int GetJoinState() const { return m_nJoinState; }

  void SetPos(RECT rc, bool bNeedInvalidate = true) override;
  void SetEnabled(bool bEnable = true) override;
  void PaintBkColor(DuiLib::ICanvasUI& canvas) override;

 private:
  bool OnChildEvent(void* param);
  void RefreshLayout();
  void ApplySecondRole();
  void ShowRoleLayoutForText(bool eitherLabel);
  void PlaceJoinWayLabel();
  DuiLib::CControlUI* Find(const wchar_t* name);

  DuiLib::CLabelUI* m_pLblOffline = nullptr;
  DuiLib::CLabelUI* m_pLblShortName = nullptr;
  DuiLib::CLabelUI* m_pLblHeadIcon = nullptr;
  DuiLib::CControlUI* m_pLayoutMid = nullptr;
  CMemberNameLabel* m_pLblName = nullptr;
  DuiLib::CControlUI* m_pLayoutRole = nullptr;
  CUserRoleLabel* m_pLblRole = nullptr;
  CUserRoleLabel* m_pLblRoleSecond = nullptr;
  DuiLib::CContainerUI* m_pLayoutRightStatus = nullptr;
  CUserShareStateImg* m_pLblShare = nullptr;
  CUserItemButton* m_pBtnHandup = nullptr;
  CUserAudioButton* m_pBtnAudio = nullptr;
  CUserItemButton* m_pBtnVideo = nullptr;
  CUserItemButton* m_pBtnMore = nullptr;
  CUserItemButton* m_pBtnIn = nullptr;
  CUserItemButton* m_pBtnInMore = nullptr;
  CUserItemButton* m_pBtnOut = nullptr;
  DuiLib::CLabelUI* m_pLblJoinWay = nullptr;
  DuiLib::CControlUI* m_pBtnContainerLayout = nullptr;

  bool m_bShowVideoButton = true, m_bShowAudioButton = true, m_bShowMoreButton = true;
  bool m_bWaitingRoom = false;
  int64_t m_nUserId = -1;
  int64_t m_nSortKey = 0;
  std::string m_strUserName;
  int m_nJoinState = 3;
  int m_nMicState = -1, m_nCameraState = -1;
  double m_dJoinTime = -1.0;
  bool m_bHost = false;
  int m_nShareState = 4;
  bool m_bSpeaker = false;
  bool m_bVideoMuted = false, m_bAudioMuted = false, m_bHandUp = false;
  bool m_bAnonymous = false;
  bool m_bCoRole = false;
  std::string m_strTerminalType;
  std::string m_strTerminalModel;
};
