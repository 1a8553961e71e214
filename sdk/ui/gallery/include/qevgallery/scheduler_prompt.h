// The modal countdown prompt shown when a dispatcher moves the user into another meeting: names
// the dispatcher and the meeting on one or two lines, counts the seconds down and closes itself.
//
// Threading: UI thread only.
#pragma once

#include <qevframe/base_wnd.h>

#include <functional>
#include <string>

class qevSchedulerPromptView : public qevBaseWndImpl {
 public:
  static constexpr UINT_PTR kCountdownTimer = 10000;

  qevSchedulerPromptView(const std::string& dispatcherName, const std::string& meetingName, int seconds);

  std::wstring BuildDispatcherText() const;
  std::wstring BuildMeetingText() const;
  void BuildPromptText();
  int CountFittingChars(const std::wstring& text);
  void OnCountdownTimer();
  int GetDuration() const { return m_nDuration; }
  DuiLib::CPaintManagerUI& GetPaintManager() { return m_pm; }

 protected:
  DuiLib::CDuiString GetSkinFile() override { return L"./skin/layout/scheduler_prompt.xml"; }
  void InitWindow() override;
  LRESULT HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) override;

 private:
  void ShowRemaining();

  DuiLib::CLabelUI* m_pPromptText1 = nullptr;
  DuiLib::CLabelUI* m_pPromptText2 = nullptr;
  DuiLib::CLabelUI* m_pCountdown = nullptr;
  std::string m_strDispatcherName;
  std::string m_strMeetingName;
  int m_nElapsed = 0;
  int m_nDuration = 0;
};

// The runner the "meeting_scheduling" command uses: creates the prompt as a pop-up of `parent`,
// centres it over `anchor`, disables `anchor` and runs it modally; returns when it has closed.
using SchedulerPromptRunner =
    std::function<void(HWND parent, HWND anchor, const std::string& dispatcher, const std::string& meeting, int seconds)>;
void SetSchedulerPromptRunner(SchedulerPromptRunner runner);
const SchedulerPromptRunner& GetSchedulerPromptRunner();
void RunSchedulerPrompt(HWND parent, HWND anchor, const std::string& dispatcher, const std::string& meeting, int seconds);
