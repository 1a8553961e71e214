// The joining-the-meeting view: topic, tip and a running loading animation between asking to
// join and the arrival of the member list.
//
// Threading: UI thread only.
#pragma once

#include <string>

#include "qevframe/view_frame.h"

class qevMeetingEntryWidget : public qevBaseViewFrame {
 public:
  qevMeetingEntryWidget(int value, std::string utf8Text);
  void SetTopic(const std::wstring& topic) { m_topic = topic; }
  // Creates and shows the window, centred on the work area of the monitor under the cursor.
  HWND CreateEntryWindow();
  void OnMsg(int, void*, intptr_t) override {}

  DuiLib::CPaintManagerUI& PaintManager() { return m_pm; }

 protected:
  LPCTSTR GetWindowClassName() const override { return L"qevMeetingEntryWidget"; }
  DuiLib::CDuiString GetSkinFile() override { return L"./skin/layout/meeting_entry.xml"; }
  void InitWindow() override;

 private:
  // The centred rectangle at the configured size on the monitor under the cursor.
  static RECT TargetRect();

  [[maybe_unused]] int m_value;
  std::string m_text;
  std::wstring m_topic;
};
