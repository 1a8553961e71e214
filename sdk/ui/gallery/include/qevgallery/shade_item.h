// The overlay item over one video tile (name, presence, host, speaker, share and focus marks,
// microphone level, network icon, more-menu and cancel buttons, speaking border) and its
// microphone button. Built from "video_shade_item_frame.xml" by an overlay window's builder.
//
// Threading: UI thread (the owner of the control tree).
#pragma once

#include <UIlib.h>
#include <qevframe/view_frame.h>

#include <cstdint>
#include <string>

class CUserShareStateImg;

// Microphone state and speaking level: level images 1-6 by level / 3000, else open or closed.
class CShadeAudioLevelButton : public DuiLib::CButtonUI {
 public:
  static constexpr int kLevelImages = 6;
  CShadeAudioLevelButton();
  LPCTSTR GetClass() const override { return L"ShadeAudioButton"; }
  void SetAudioOpen(bool open);
  void SetLevel(int level);
  bool IsAudioOpen() const { return m_bAudioOpen; }
  int GetLevel() const { return m_nLevel; }
  void PaintBkImage(DuiLib::ICanvasUI& canvas) override;

 private:
  bool m_bAudioOpen = false;
  int m_nLevel = -1;
  DuiLib::TDrawInfo m_levelImages[kLevelImages];
  DuiLib::TDrawInfo m_openImage;
  DuiLib::TDrawInfo m_closeImage;
};

class qevVideoShadeItem : public DuiLib::CHorizontalLayoutUI, public qevShadeItemApi {
 public:
  LPCTSTR GetClass() const override { return L"VideoShadeItem"; }
  LPVOID GetInterface(LPCTSTR pstrName) override;
  void SetPos(RECT rc, bool bNeedInvalidate = true) override;
  void DoEvent(DuiLib::TEventUI& event) override;
  void SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) override;
  bool DoPaint(DuiLib::ICanvasUI& canvas, const RECT& rcPaint, DuiLib::CControlUI* pStopControl = nullptr) override;
  void PaintBkColor(DuiLib::ICanvasUI& canvas) override;
  void PaintBorder(DuiLib::ICanvasUI& canvas) override;

  void SetUserInfo(DuiLib::CPaintManagerUI* manager);
  void InitControls();

  // qevShadeItemApi
  uint64_t GetUserId() override { return m_nUserId; }
  void SetUserId(uint64_t userId) override { m_nUserId = userId; }
  void SetUserName(const std::string& utf8Name) override;
  void SetTerminalType(const std::string& type) override { m_strTerminalType = type; }
  void SetTerminalModel(const std::string& model) override { m_strTerminalModel = model; }
  void SetAudioOpen(bool open) override;
  void SetVideoOpen(bool open) override;
  void SetHostMarkVisible(bool visible) override;
  void SetSpeakerMarkVisible(bool visible) override;
  void SetNetworkQuality(int quality) override;
  void SetCancelFocusVisible(bool visible) override;
  void SetCancelSelectVisible(bool visible) override;
  void SetShareMark(int state) override;
  void SetFocusMarkVisible(bool visible) override;
  void SetOnline(bool online) override;
  void SetSpeakingBorder(bool on) override;
  void SetAudioLevel(int level) override;
  void SetTextLocked(bool locked) override { m_bTextLocked = locked; }
  void SetFixedName(const std::string& utf8Text) override;
  void ShowMoreMenuButton(bool visible) override;
  bool IsGalleryMainItem() override { return m_nKind == 1; }
  bool IsTabFrameItem() override { return m_nKind == 2; }
  bool IsCompactWindowItem() override { return m_nKind == 3; }

  void SetDoubleClickEnabled(bool enabled) { m_bDoubleClickEnabled = enabled; }
  void SetMoreMenuEnabled(bool enabled) { m_bMoreMenuEnabled = enabled; }
  void SetFixedBackground(int fixed) { m_nFixedBackground = fixed; }
  void SetGalleryMainItem(bool on) { m_nKind = on ? 1 : 0; }
  void SetTabFrameItem(bool on) { m_nKind = on ? 2 : 0; }
  void SetCompactWindowItem(bool on) { m_nKind = on ? 3 : 0; }
  bool IsDh40Terminal() const { return m_strTerminalModel == "dh4.0"; }
  bool IsTextLocked() const { return m_bTextLocked; }
  bool IsOnline() const { return m_bOnline; }
  bool IsVideoOpen() const { return m_bVideoOpen; }
  bool IsSpeaking() const { return m_bSpeaking; }
  const std::wstring& GetUserNameText() const { return m_strName; }
  const std::string& GetTerminalModel() const { return m_strTerminalModel; }
  const std::string& GetTerminalType() const { return m_strTerminalType; }
  void Reset();
  void LayoutBottomBar();

 private:
  void ApplyPresence(bool background);

  DuiLib::CLabelUI* m_pNoVideoName = nullptr;
  DuiLib::CLabelUI* m_pOffline = nullptr;
  DuiLib::CLabelUI* m_pHost = nullptr;
  DuiLib::CLabelUI* m_pSpeakerMan = nullptr;
  DuiLib::CLabelUI* m_pName = nullptr;
  DuiLib::CButtonUI* m_pMoreMenu = nullptr;
  DuiLib::CButtonUI* m_pCancelFocus = nullptr;
  DuiLib::CButtonUI* m_pCancelSelect = nullptr;
  DuiLib::CControlUI* m_pSpace = nullptr;
  DuiLib::CControlUI* m_pTopButtons = nullptr;
  CUserShareStateImg* m_pShare = nullptr;
  DuiLib::CControlUI* m_pFocus = nullptr;
  CShadeAudioLevelButton* m_pAudio = nullptr;
  DuiLib::CControlUI* m_pNet = nullptr;
  DuiLib::CControlUI* m_pBottom = nullptr;
  DWORD m_dwVideoOnBkColor = 0;
  DWORD m_dwVideoOffBkColor = 0;
  DWORD m_dwShadeBorderColor = 0;
  int m_nShadeBorder = 0;
  bool m_bDoubleClickEnabled = false;
  uint64_t m_nUserId = 0;
  std::wstring m_strName;
  std::string m_strTerminalModel;
  std::string m_strTerminalType;
  int m_nFixedBackground = 1;
  bool m_bVideoOpen = true;
  bool m_bOnline = true;
  bool m_bSpeaking = false;
  bool m_bMoreMenuEnabled = true;
  uint8_t m_nKind = 0;
  bool m_bTextLocked = false;
};
