// Pictures of the screen while the meeting SDK's windows are up, for the programs that drive the
// SDK as an application does: the windows painted in their z-order into one picture (the kit's
// screen compositor), the meeting window found, its toolbar shown and its member panel opened as a
// user does it.
//
// Threading: the SDK's UI thread (the one that called InitSDK) only.
#pragma once

#include <UIlib.h>
#include <duilib/UICompose.h>
#include <windows.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "share_road.h"

namespace meetingpictures {

// The largest visible window of the kit's class: the meeting window; null when none.
inline HWND MeetingWindow() {
  struct Best {
    HWND hwnd = nullptr;
    long area = 0;
  } best;
  ::EnumWindows(
      [](HWND h, LPARAM lp) -> BOOL {
        auto* b = reinterpret_cast<Best*>(lp);
        wchar_t cls[64] = {};
        ::GetClassNameW(h, cls, 64);
        RECT r{};
        ::GetWindowRect(h, &r);
        const long area = static_cast<long>(r.right - r.left) * (r.bottom - r.top);
        if (::IsWindowVisible(h) && std::wstring(cls) == L"HalvoraUI" && area > b->area) *b = Best{h, area};
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&best));
  return best.hwnd;
}

// The visible controls under `c`, one line each, indented by depth: class, name, rectangle, text.
inline void VisibleControls(std::string& out, DuiLib::CControlUI* c, int depth) {
  if (!c || !c->IsVisible()) return;
  const RECT r = c->GetPos();
  out += std::string(size_t(depth) * 2, ' ') + DuiLib::ToUtf8(c->GetClass()) + " \"" + DuiLib::ToUtf8(c->GetName()) +
         "\" [" + std::to_string(r.left) + "," + std::to_string(r.top) + "," + std::to_string(r.right) + "," +
         std::to_string(r.bottom) + "]";
  if (!c->GetText().IsEmpty()) out += " text=\"" + DuiLib::ToUtf8(c->GetText()) + "\"";
  out += "\n";
  if (auto* box = static_cast<DuiLib::IContainerUI*>(c->GetInterface(L"IContainer")))
    for (int i = 0; i < box->GetCount(); ++i) VisibleControls(out, box->GetItemAt(i), depth + 1);
}

// Writes a picture of the primary screen as its windows paint it (windows of no kit paint manager
// go to `painter`; null leaves them out), and beside it (PATH less ".png", then ".txt") the windows
// painted, bottom first (handle, title, class, screen rectangle), each kit window with its visible
// controls. The number of windows painted; 0 when none was or a file could not be written.
inline int WriteScreenPicture(const std::string& path, DuiLib::CScreenCompositorUI::ForeignPainter painter = nullptr) {
  MONITORINFO mi{};
  mi.cbSize = sizeof mi;
  ::GetMonitorInfoW(::MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY), &mi);
  DuiLib::CScreenCompositorUI compositor(std::move(painter));
  compositor.Compose(mi.rcMonitor);
  if (compositor.Painted().empty() || !compositor.WritePng(path)) return 0;
  std::string list;
  for (HWND h : compositor.Painted()) {
    wchar_t title[128] = {}, cls[64] = {};
    ::GetWindowTextW(h, title, 128);
    ::GetClassNameW(h, cls, 64);
    RECT r{};
    ::GetWindowRect(h, &r);
    list += std::to_string(reinterpret_cast<intptr_t>(h)) + " '" + DuiLib::ToUtf8(title) + "' " + DuiLib::ToUtf8(cls) + " [" +
            std::to_string(r.left) + "," + std::to_string(r.top) + "," + std::to_string(r.right) + "," +
            std::to_string(r.bottom) + "]\n";
    if (auto* pm = DuiLib::CPaintManagerUI::FindPaintManager(h)) VisibleControls(list, pm->GetRoot(), 1);
  }
  const std::string txt = path.substr(0, path.size() - (path.size() > 4 && path.ends_with(".png") ? 4 : 0)) + ".txt";
  std::FILE* f = std::fopen(txt.c_str(), "w");
  const bool written = f && std::fputs(list.c_str(), f) >= 0;
  if (f && std::fclose(f) != 0) return 0;
  return written ? int(compositor.Painted().size()) : 0;
}

// The meeting's toolbar, shown as a user shows it: the cursor moves over the meeting window until
// it comes. Null when it does not.
inline HWND ShowToolbar() {
  HWND toolbar = shareroad::KitWindowWith(L"btn_participant");
  HWND meeting = MeetingWindow();
  if (toolbar || !meeting) return toolbar;
  RECT r{};
  ::GetWindowRect(meeting, &r);
  int step = 0;
  shareroad::Pump(
      [&] {
        qev::win32::desktop::injectMouseMove(POINT{(r.left + r.right) / 2 + (step++ % 8) * 4, r.bottom - 120});
        return (toolbar = shareroad::KitWindowWith(L"btn_participant")) != nullptr;
      },
      std::chrono::seconds(10));
  return toolbar;
}

// The meeting window maximised, as by a double click on its title: the window is placed on the
// screen's work area and lays its children out. False when there is no meeting window.
inline bool Maximise() {
  HWND meeting = MeetingWindow();
  if (!meeting) return false;
  ::ShowWindow(meeting, SW_MAXIMIZE);
  return shareroad::Pump([&] { return ::IsZoomed(meeting) != FALSE; });
}

// The notes the join brings up ("You are now the host", "The meeting ends soon") acknowledged as a
// user does: their buttons clicked. The number acknowledged.
inline int AcknowledgeNotes() {
  int n = 0;
  for (const wchar_t* button : {L"btn_local_sethost_aware", L"extended_meeting_end_alert_aware"}) {
    HWND w = shareroad::KitWindowWith(button);
    auto* c = w ? shareroad::Control(w, button) : nullptr;
    if (c && c->IsVisible() && shareroad::Click(w, c) && shareroad::Pump([&] { return !::IsWindowVisible(w); })) ++n;
  }
  return n;
}

inline bool MemberPanelShown() { return shareroad::KitWindowWith(L"lbl_title_member") != nullptr; }

// The toolbar's members button clicked (it opens the member panel, or closes it); true when the
// panel then shows as `open` asks.
inline bool ToggleMemberPanel(bool open) {
  HWND toolbar = ShowToolbar();
  return toolbar && shareroad::Click(toolbar, shareroad::Control(toolbar, L"btn_participant")) &&
         shareroad::Pump([open] { return MemberPanelShown() == open; });
}

}  // namespace meetingpictures
