// A WindowImplBase built from layout text, logging the notifications it handles.
#pragma once

#include <UIlib.h>
#include <win32/clock.h>
#include <win32/user_test.h>

#include <string>
#include <vector>

namespace duitest {

inline std::wstring SenderName(const DuiLib::TNotifyUI& msg) {
  return msg.pSender ? std::wstring(msg.pSender->GetName().GetData()) : std::wstring(L"<null>");
}

class TestWindow : public DuiLib::WindowImplBase {
 public:
  explicit TestWindow(std::wstring xml) : m_xml(std::move(xml)) {}

  // "type:sender" of every notification handled from the queue, in order.
  std::vector<std::wstring> handled;
  // Set by the callback for tags the kit does not know.
  std::vector<std::wstring> unknownTags;

  DuiLib::CControlUI* Find(LPCTSTR name) { return m_pm.FindControl(name); }

 protected:
  DuiLib::CDuiString GetSkinFolder() override { return L""; }
  DuiLib::CDuiString GetSkinFile() override { return m_xml.c_str(); }
  LPCTSTR GetWindowClassName() const override { return L"DuiTestWnd"; }
  void HandleNotify(DuiLib::TNotifyUI& msg) override { handled.push_back(std::wstring(msg.sType.GetData()) + L":" + SenderName(msg)); }
  DuiLib::CControlUI* CreateControl(LPCTSTR pstrClass) override {
    unknownTags.push_back(pstrClass);
    return nullptr;
  }

 private:
  std::wstring m_xml;
};

// Pumps until nothing is left for this thread (bounded).
inline void Pump() {
  for (int i = 0; i < 100 && qev::win32::desktop::pumpPending() > 0; ++i) {
  }
}

}  // namespace duitest
