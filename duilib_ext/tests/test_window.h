// A WindowImplBase built from layout text that logs the notifications it receives.
#pragma once

#include <UIlibExt.h>
#include <win32/clock.h>
#include <win32/user_test.h>

#include <string>
#include <vector>

namespace duiext {

inline std::wstring SenderName(const DuiLib::TNotifyUI& msg) {
  return msg.pSender ? std::wstring(msg.pSender->GetName().GetData()) : std::wstring(L"<null>");
}

class TestWindow : public DuiLib::WindowImplBase {
 public:
  explicit TestWindow(std::wstring xml) : m_xml(std::move(xml)) {}
  DuiLib::CControlUI* Find(LPCTSTR name) { return m_pm.FindControl(name); }

 protected:
  DuiLib::CDuiString GetSkinFolder() override { return L""; }
  DuiLib::CDuiString GetSkinFile() override { return m_xml.c_str(); }
  LPCTSTR GetWindowClassName() const override { return L"DuiExtTestWnd"; }

 private:
  std::wstring m_xml;
};

// Sees notifications synchronously, as the paint manager raises them.
class SyncLog : public DuiLib::INotifyUI {
 public:
  void Notify(DuiLib::TNotifyUI& msg) override {
    log.push_back(std::wstring(msg.sType.GetData()) + L":" + SenderName(msg));
  }
  std::vector<std::wstring> log;
};

inline void Pump() {
  for (int i = 0; i < 100 && qev::win32::desktop::pumpPending() > 0; ++i) {
  }
}

inline std::wstring Skin() { return DuiLib::FromUtf8((std::string(QEV_TEST_DATA) + "/skin/").c_str()).str(); }

}  // namespace duiext
