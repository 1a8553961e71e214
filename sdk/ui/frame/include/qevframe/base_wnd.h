// The bases of every in-meeting window: qevBaseWndImpl (a kit window built from a skin layout),
// qevShadeTransWnd (pop-ups over the meeting window) and qevBaseWnd (light windows that build
// their content themselves), and the process-wide DPI scale their fixed sizes are multiplied by.
//
// Threading: UI thread only (the thread that created the windows). The DPI scale may be read from
// any thread once computed.
#pragma once

#include <UIlib.h>

#include <windows.h>

namespace qev::frame {

// DPI -> the nearest of 1, 1.25, 1.5, 1.75, 2 and 3; a DPI on a mid-point rounds down.
double DpiToScale(UINT dpi);
// ceil(size x GetDpiScale()).
int Scaled(int size);
// Tests: forget the kept scale so the next GetDpiScale reads the monitors again.
void ResetDpiScale();
// Makes a missing or broken layout fail the window's creation (box naming the class, log line)
// instead of ending the process. Installed by the first window of the family; idempotent.
void InstallFatalHandler();

}  // namespace qev::frame

// The scale of the monitor nearest the desktop window, read once per process.
double GetDpiScale();

class qevBaseWndImpl : public DuiLib::WindowImplBase {
 public:
  static constexpr UINT kClassStyle = CS_VREDRAW | CS_HREDRAW | CS_DBLCLKS;  // 11

  qevBaseWndImpl();
  ~qevBaseWndImpl() override;

  virtual int GetWidthHint() { return 0; }
  // Modes: 0 the work area of the monitor under the cursor, 1 the reference window (kept only
  // for this mode), 2 the first monitor that is not the primary one.
  virtual qevBaseWndImpl* SetCenterMode(int mode, HWND reference);
  // Keeps the size (a negative side keeps the window's own) and centres on creation, or now when
  // the window exists.
  void CenterWindowSize(int width, int height);
  void CenterOnCreate(int width, int height);

  using DuiLib::WindowImplBase::GetWindowClassName;
  using DuiLib::WindowImplBase::HandleMessage;

 protected:
  LPCTSTR GetWindowClassName() const override { return L"HalvoraUI"; }
  UINT GetClassStyle() const override { return kClassStyle; }
  DuiLib::CDuiString GetSkinFolder() override { return L""; }
  LRESULT HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) override;
  void HandleNotify(DuiLib::TNotifyUI&) override {}

  int m_centerMode = 0;
  HWND m_centerRef = nullptr;
  int m_centerWidth = 0;
  int m_centerHeight = 0;
  bool m_centerOnCreate = false;
};

// Pop-ups laid over the meeting window: a double click on the caption never maximises them, and
// their layouts may use "MenuLayout".
class qevShadeTransWnd : public qevBaseWndImpl {
 protected:
  LRESULT OnNcLButtonDbClick(UINT, WPARAM, LPARAM, BOOL& bHandled) override {
    bHandled = TRUE;
    return 0;
  }
  DuiLib::CControlUI* CreateControl(LPCTSTR pstrClass) override;
};

// A light window over the kit's queued notify window: its own paint manager, no layout.
class qevBaseWnd : public DuiLib::CNotifyWnd {
 public:
  qevBaseWnd();
  ~qevBaseWnd() override;
  DuiLib::CPaintManagerUI& GetPaintManager() { return m_pm; }

 protected:
  LPCTSTR GetWindowClassName() const override { return L"HalvoraUI"; }
  DuiLib::CPaintManagerUI m_pm;
};
