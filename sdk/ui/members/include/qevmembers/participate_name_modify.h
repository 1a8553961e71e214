// The small dialog that changes a participant's display name: the local user's own, or, for the
// host, another member's. The typed text is kept free of line feeds and emoji; confirming checks
// the name and sends it to the member controller. Names are counted in UTF-16 code units (the
// server's measure), not in the 32-bit characters of std::wstring.
//
// Threading: UI thread only.
#pragma once

#include <qevframe/base_wnd.h>
#include <qevsdk/ui_msg_center.h>

#include <cstdint>
#include <string>

struct RenameTarget {
  uint64_t userId = 0;
  std::string name;  // UTF-8
  RECT center{0, 0, 0, 0};  // screen rectangle the dialog is centred in
};

class qevParticipateNameModifyWidget : public qevShadeTransWnd, public qevUICallBack {
 public:
  static constexpr int kHostRoleLost = 132115;
  static constexpr size_t kMaxNameUnits = 32;

  explicit qevParticipateNameModifyWidget(RenameTarget target);
  ~qevParticipateNameModifyWidget() override;

  void OnMsg(int id, void* payload, intptr_t value) override;
  uint64_t GetUserId() const { return m_nUserId; }
  DuiLib::CPaintManagerUI& GetPaintManager() { return m_pm; }

  // UTF-16 code units of a text (a character beyond the BMP counts two).
  static size_t Utf16Units(const std::wstring& text);

 protected:
  DuiLib::CDuiString GetSkinFile() override { return L"./skin/layout/modify_participate_name.xml"; }
  void InitWindow() override;
  void HandleNotify(DuiLib::TNotifyUI& msg) override;
  void OnFinalMessage(HWND) override {}

 private:
  void Confirm();
  void CleanTypedText();
  void Close();

  DuiLib::CEditUI* m_pEditName = nullptr;
  DuiLib::CButtonUI* m_pBtnCancel = nullptr;
  DuiLib::CButtonUI* m_pBtnConfirm = nullptr;
  DuiLib::CLabelUI* m_pLblTip = nullptr;
  RECT m_rcCenter{0, 0, 0, 0};
  uint64_t m_nUserId = 0;
  std::string m_strOldName;
};
