// The application's native window over the real browser: frameless geometry, the drag strip,
// the application messages, and the close handshake with its browser, on a main thread of its
// own beside the runtime's UI thread. The display runs at 150 %.
#include "app/outside_meeting_setting.h"
#include "app/proxy_setting.h"
#include "browser/main_context_impl.h"
#include "browser/native_call_record.h"
#include "browser/root_window_manager.h"
#include "browser/root_window_win.h"
#include "browser_suite.h"
#include "cef/cef_test.h"
#include "helpers/log.h"
#include "main_thread.h"
#include "qev/testsupport/temp_folder.h"
#include "sdk_double.h"
#include "shared/renderer/client_app_renderer.h"
#include "win32/power.h"
#include "win32/user_test.h"
#include "win32/window_props.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <unistd.h>

namespace {

using client::RootWindow;
using client::RootWindowWin;

// Each page event the page hears, as "name text" with the text's white space removed.
const char kPage[] =
    "<title>Win</title><script>window.got = [];"
    "for (const n of ['wndMaxIcon', 'OnNetWorkChanged', 'joinMeetingByWeb', 'OnProxyInfo', 'ping'])"
    "  CefWebInstance.register(n, (t) => window.got.push(n + ' ' + String(t).replace(/\\s/g, '')));"
    "</script>";

// A title bar that drags the window, with a button in it that does not.
const char kStripPage[] =
    "<body style='margin:0'><div style='height:48px;app-region:drag'>"
    "<button style='app-region:no-drag'>x</button></div><p>content</p></body>";
const char kBarPage[] = "<body style='margin:0'><div style='height:48px;app-region:drag'></div><p>content</p></body>";



using browser_test::WaitUntil;

class NativeWindow : public browser_test::SuiteTest {
 protected:
  static void SetUpTestSuite() {
    // The settings stores write under the working folder and the local application data.
    ASSERT_NO_FATAL_FAILURE(browser_test::Suite::Start(
        {144, "qev-rootwin-", "", {{"QEV_FOLDER_LOCAL_APPDATA", ""}}},
        new browser_test::Pages([](const std::string& url) {
          return url.find("/strip.html") == std::string::npos ? kPage
                 : url.find("nobutton") == std::string::npos  ? kStripPage
                                                              : kBarPage;
        })));
  }
  // A root window on the test page, once it has loaded.
  RootWindowWin* Open(MainThread& main, const std::string& name, RECT bounds, int border) {
    return OpenPage(main, name, "qev://localhost/win.html",
                    CefRect(bounds.left, bounds.top, bounds.right - bounds.left, bounds.bottom - bounds.top),
                    [border](client::RootWindowConfig& c) { c.border_width = c.border_height = border; });
  }

  static LRESULT HitAt(HWND hwnd, int x, int y) {
    POINT p{x, y};
    ClientToScreen(hwnd, &p);
    return SendMessageW(hwnd, WM_NCHITTEST, 0, MAKELPARAM(p.x, p.y));
  }
};

TEST_F(NativeWindow, FramelessGeometryHitTestsAndTheDragStrip) {
  MainThread main;
  RootWindowWin* out = Open(main, "OutMeetingWindow", RECT{100, 50, 1100, 750}, 2);
  RootWindowWin* tab = Open(main, "tab", RECT{200, 100, 900, 600}, 0);
  ASSERT_TRUE(out && tab);
  main.On([&] {
    HWND o = out->GetWindowHandle(), t = tab->GetWindowHandle();
    RECT rc;
    GetClientRect(o, &rc);
    EXPECT_EQ(rc.right, 1000);  // no frame: the whole window is client area
    // Border 2, corner length 28.
    const struct {
      int x, y;
      LRESULT want;
    } rows[] = {
        {1, 1, HTTOPLEFT},       {1, 20, HTTOPLEFT},      {1, 100, HTLEFT},       {500, 1, HTTOP},
        {998, 1, HTTOPRIGHT},    {999, 100, HTRIGHT},     {999, 690, HTBOTTOMRIGHT}, {500, 699, HTBOTTOM},
        {20, 699, HTBOTTOMLEFT}, {500, 30, HTCLIENT},     {500, 300, HTCLIENT},
    };
    for (const auto& row : rows) EXPECT_EQ(HitAt(o, row.x, row.y), row.want) << row.x << "," << row.y;
    // Border 0: no resize band.
    for (POINT p : {POINT{0, 0}, POINT{1, 20}, POINT{699, 499}}) EXPECT_EQ(HitAt(t, p.x, p.y), HTCLIENT);

    // Minimum tracking size at 150 %: 960 x 640 scaled plus the border; none without a border.
    MINMAXINFO info{};
    SendMessageW(o, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&info));
    EXPECT_EQ(info.ptMinTrackSize.x, 1442);
    EXPECT_EQ(info.ptMinTrackSize.y, 962);
    EXPECT_EQ(info.ptMaxTrackSize.x, 10000);
    MINMAXINFO none{};
    SendMessageW(t, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&none));
    EXPECT_EQ(none.ptMinTrackSize.x, 0);
    EXPECT_EQ(none.ptMinTrackSize.y, 0);

    // The strip at 150 %: 72 high, up to 270 before the right edge; the last region decides.
    const CefDraggableRegion drag(CefRect(0, 0, 10, 10), true), no_drag(CefRect(0, 0, 10, 10), false);
    out->OnSetDraggableRegions({drag, no_drag});
    EXPECT_EQ(HitAt(o, 500, 30), HTCLIENT);
    out->OnSetDraggableRegions({no_drag, drag});
    EXPECT_EQ(HitAt(o, 500, 30), HTCAPTION);
    EXPECT_EQ(HitAt(o, 500, 71), HTCAPTION);
    EXPECT_EQ(HitAt(o, 500, 72), HTCLIENT);
    EXPECT_EQ(HitAt(o, 729, 30), HTCAPTION);
    EXPECT_EQ(HitAt(o, 730, 30), HTCLIENT);
    EXPECT_EQ(HitAt(o, 1, 1), HTTOPLEFT);  // the band stays on top of the strip

    // The browser's own window lets the strip through to the root window.
    HWND view = GetWindow(o, GW_CHILD);
    ASSERT_TRUE(view);
    EXPECT_TRUE(GetPropW(view, L"CefParentWndProc"));
    POINT strip{500, 30}, inner{500, 300};
    ClientToScreen(o, &strip);
    ClientToScreen(o, &inner);
    EXPECT_EQ(SendMessageW(view, WM_NCHITTEST, 0, MAKELPARAM(strip.x, strip.y)), HTTRANSPARENT);
    EXPECT_EQ(SendMessageW(view, WM_NCHITTEST, 0, MAKELPARAM(inner.x, inner.y)), HTCLIENT);
    // The page drops its regions: the child gets its own procedure back.
    out->OnSetDraggableRegions({});
    EXPECT_FALSE(GetPropW(view, L"CefParentWndProc"));
    EXPECT_FALSE(GetPropW(view, L"CefDraggableRegion"));
    EXPECT_EQ(SendMessageW(view, WM_NCHITTEST, 0, MAKELPARAM(strip.x, strip.y)), HTCLIENT);
    EXPECT_EQ(HitAt(o, 500, 30), HTCLIENT);

    // The view sits inside the band.
    RECT placed;
    GetWindowRect(view, &placed);
    POINT origin{placed.left, placed.top};
    ScreenToClient(o, &origin);
    EXPECT_EQ(origin.x, 2);
    EXPECT_EQ(origin.y, 2);
    EXPECT_EQ(placed.right - placed.left, 996);
    Manager()->CloseAllWindows(true);
  });
  EXPECT_EQ(main.Join(), 1);
}

// The frameless window's drop shadow: a window of the kit owned by it, 8 wider on each side,
// following it when it moves and hiding with it or when it is maximised; it goes with the window.
TEST_F(NativeWindow, DropShadowFollowsTheWindow) {
  MainThread main;
  RootWindowWin* win = Open(main, "OutMeetingWindow", RECT{100, 80, 1100, 780}, 2);
  ASSERT_TRUE(win);
  HWND shadow = nullptr;
  main.On([&] {
    HWND hwnd = win->GetWindowHandle();
    shadow = win->shadow_window();
    ASSERT_TRUE(shadow && IsWindow(shadow));
    EXPECT_EQ(GetWindow(shadow, GW_OWNER), hwnd);
    auto grown = [&] {
      RECT w{}, s{};
      GetWindowRect(hwnd, &w);
      GetWindowRect(shadow, &s);
      return s.left == w.left - 8 && s.top == w.top - 8 && s.right == w.right + 8 && s.bottom == w.bottom + 8;
    };
    EXPECT_TRUE(IsWindowVisible(shadow));
    EXPECT_TRUE(grown());
    SetWindowPos(hwnd, nullptr, 300, 200, 1000, 700, SWP_NOZORDER | SWP_NOACTIVATE);
    EXPECT_TRUE(grown());
    ShowWindow(hwnd, SW_HIDE);
    EXPECT_FALSE(IsWindowVisible(shadow));
    ShowWindow(hwnd, SW_SHOWNORMAL);
    EXPECT_TRUE(IsWindowVisible(shadow));
    EXPECT_TRUE(grown());
    ShowWindow(hwnd, SW_MAXIMIZE);
    EXPECT_FALSE(IsWindowVisible(shadow));
    Manager()->CloseAllWindows(true);
  });
  EXPECT_EQ(main.Join(), 1);
  EXPECT_FALSE(IsWindow(shadow));
}

// An owner handle that is no window: no native window (and so no browser) is made, with one line.
TEST_F(NativeWindow, AnOwnerThatIsNoWindowMakesNoWindow) {
  std::vector<std::string> lines;
  std::mutex lock;
  qevlog::SetCapture([&](qevlog::Severity s, const std::string& line) {
    std::lock_guard<std::mutex> hold(lock);
    if (s == qevlog::error) lines.push_back(line);
  });
  MainThread main;
  main.On([&] {
    auto config = std::make_unique<client::RootWindowConfig>();
    config->window_name = "InMeetingWindow";
    config->url = "qev://localhost/win.html";
    config->owner_window = reinterpret_cast<HWND>(0x7ffe);
    auto window = Manager()->CreateRootWindow(std::move(config));
    ASSERT_TRUE(window);
    EXPECT_EQ(window->GetWindowHandle(), nullptr);
    EXPECT_EQ(window->GetBrowser(), nullptr);
    // The manager forgets it as it would a window that went; the last one gone ends the loop.
    Manager()->OnRootWindowDestroyed(window.get());
  });
  EXPECT_EQ(main.Join(), 1);
  qevlog::SetCapture(nullptr);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("owner window is invalid"), std::string::npos);
}

TEST_F(NativeWindow, ThePagesTitleBarDragsTheWindow) {
  MainThread main;
  auto window = main.On([&] {
    auto config = std::make_unique<client::RootWindowConfig>();
    config->window_name = "OutMeetingWindow";
    config->url = "qev://localhost/strip.html";
    config->bounds = CefRect(100, 50, 1000, 700);
    config->border_width = config->border_height = 2;
    return Manager()->CreateRootWindow(std::move(config));
  });
  HWND o = main.On([&] { return window->GetWindowHandle(); });
  // The page's regions are a drag bar and a button that does not drag: the last one decides,
  // so the strip stays empty.
  EXPECT_TRUE(WaitUntil([&] { return main.On([&] { return GetPropW(GetWindow(o, GW_CHILD), L"CefParentWndProc"); }); }));
  EXPECT_EQ(main.On([&] { return HitAt(o, 500, 30); }), HTCLIENT);
  // Without the button the bar drags the window.
  CefRefPtr<CefBrowser> browser = main.On([&] { return window->GetBrowser(); });
  browser->GetMainFrame()->LoadURL("qev://localhost/strip.html?nobutton");
  EXPECT_TRUE(WaitUntil([&] { return main.On([&] { return HitAt(o, 500, 30) == HTCAPTION; }); }));
  main.On([&] { Manager()->CloseAllWindows(true); });
  EXPECT_EQ(main.Join(), 1);
}

TEST_F(NativeWindow, SizeSavingMaximiseIconPowerAndCopyData) {
  MainThread main;
  RootWindowWin* out = Open(main, "OutMeetingWindow", RECT{100, 50, 1100, 750}, 2);
  ASSERT_TRUE(out);
  HWND o = main.On([&] { return out->GetWindowHandle(); });
  auto settings = qevOutsideMeetingSetting::GetInstance();
  auto saved = [&] { return std::make_pair(settings->GetWidth(), settings->GetHeight()); };
  // The window's network detection has its first result (offline here) before the checks below;
  // the page may have heard it or may have been loading still.
  ASSERT_TRUE(WaitUntil([&] { return main.On([&] { return out->network_status(); }) == 0; }));
  Heard(main, out);

  main.On([&] { SetWindowPos(o, nullptr, 0, 0, 1500, 1000, SWP_NOMOVE | SWP_NOZORDER); });
  EXPECT_EQ(main.On(saved), std::make_pair(1500, 1000));
  main.On([&] { ShowWindow(o, SW_MAXIMIZE); });
  EXPECT_EQ(main.On(saved), std::make_pair(1500, 1000));  // a maximised size is not kept
  EXPECT_TRUE(Heard(main, out).empty());
  main.On([&] { ShowWindow(o, SW_RESTORE); });
  EXPECT_EQ(Heard(main, out), std::vector<std::string>{"wndMaxIcon {\"status\":0}"});
  // Maximised, minimised, back to maximised: no restore to report.
  main.On([&] {
    ShowWindow(o, SW_MAXIMIZE);
    ShowWindow(o, SW_MINIMIZE);
    ShowWindow(o, SW_RESTORE);
  });
  EXPECT_TRUE(main.On([&] { return IsZoomed(o) != 0; }));
  EXPECT_TRUE(Heard(main, out).empty());
  main.On([&] {
    ShowWindow(o, SW_RESTORE);
    out->set_update_mode(true);
    SetWindowPos(o, nullptr, 0, 0, 1600, 1000, SWP_NOMOVE | SWP_NOZORDER);
  });
  EXPECT_EQ(main.On(saved), std::make_pair(1500, 1000));  // the update mode saves nothing
  Heard(main, out);

  // Lid closed, then opened; the system's suspend broadcast.
  EXPECT_EQ(main.On([] { return qev::win32::power::sendLidSwitchState(0); }), 1);
  EXPECT_EQ(Heard(main, out), std::vector<std::string>{"OnNetWorkChanged {\"status\":0}"});
  EXPECT_EQ(main.On([&] { return out->network_status(); }), -1);
  // Opened (the detection starts again) and suspended before the new detection's result is
  // handled: that result is stale and never reaches the page.
  main.On([&] {
    qev::win32::power::sendLidSwitchState(1);
    SendMessageW(o, WM_POWERBROADCAST, PBT_APMSUSPEND, 0);
  });
  EXPECT_EQ(Heard(main, out), std::vector<std::string>{"OnNetWorkChanged {\"status\":0}"});

  // A second instance hands over a link; only a terminated text within the buffer counts.
  main.On([&] {
    std::string link = "halvora2.0://join?code=12345";
    COPYDATASTRUCT cd{1, static_cast<DWORD>(link.size() + 1), link.data()};
    SendMessageW(o, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&cd));
    std::vector<char> unterminated(512, 'a');
    COPYDATASTRUCT full{1, 512, unterminated.data()};
    SendMessageW(o, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&full));
    COPYDATASTRUCT other{2, static_cast<DWORD>(link.size() + 1), link.data()};
    SendMessageW(o, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&other));
    COPYDATASTRUCT empty{1, 0, nullptr};
    SendMessageW(o, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&empty));
  });
  EXPECT_EQ(Heard(main, out), (std::vector<std::string>{"joinMeetingByWeb halvora2.0://join?code=12345",
                                                        "OnNetWorkChanged {\"status\":-1}"}));
  main.On([&] { Manager()->CloseAllWindows(true); });
  EXPECT_EQ(main.Join(), 1);
}

TEST_F(NativeWindow, BringToFrontAndTheStoredProxyOnce) {
  browser_test::StoreProxy(false);
  MainThread main;
  RootWindowWin* other = Open(main, "tab", RECT{0, 0, 600, 400}, 0);
  RootWindowWin* out = Open(main, "OutMeetingWindow", RECT{100, 50, 1100, 750}, 2);
  ASSERT_TRUE(out && other);
  HWND o = main.On([&] { return out->GetWindowHandle(); });
  // Sent after the load, and twice more now: the page hears the stored proxy once.
  main.On([&] {
    SendMessageW(o, client::kLoadFinishedMessage, 0, 0);
    SendMessageW(o, client::kLoadFinishedMessage, 0, 0);
  });
  auto events = Heard(main, out);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].rfind("OnProxyInfo ", 0), 0u);
  EXPECT_NE(events[0].find("\"ip\":\"127.0.0.1\""), std::string::npos);
  EXPECT_NE(events[0].find("\"enabled\":false"), std::string::npos);
  main.On([&] { SendMessageW(other->GetWindowHandle(), client::kLoadFinishedMessage, 0, 0); });
  EXPECT_TRUE(Heard(main, other).empty());

  // 3028: no SDK meeting window to raise, so the hidden window comes forward itself.
  main.On([&] {
    ShowWindow(o, SW_HIDE);
    sdk_double::SetPopupAnswer(0);
    SendMessageW(o, client::kPopupMeetingMessage, 0, 0);
    EXPECT_FALSE(IsWindowVisible(o));
    sdk_double::SetPopupAnswer(-1);
    SendMessageW(o, client::kPopupMeetingMessage, 0, 0);
    EXPECT_TRUE(IsWindowVisible(o));
    // Page-call records are deleted, handled or still queued when the window goes (leak check).
    auto* record = new client::NativeCallRecord{7, "h5.wnd.min", "{}"};
    SendMessageW(o, client::kNativeCallMessage, 7, reinterpret_cast<LPARAM>(record));
    auto* queued = new client::NativeCallRecord{8, "h5.wnd.max", "{}"};
    EXPECT_TRUE(PostMessageW(o, client::kNativeCallMessage, 8, reinterpret_cast<LPARAM>(queued)));
    Manager()->CloseAllWindows(true);
  });
  auto calls = sdk_double::Calls();
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "PopupMeetingWidget"), 2);
  EXPECT_EQ(main.Join(), 1);
}

TEST_F(NativeWindow, CloseHandshakeInBothOrdersAndTheEnergySavingWindow) {
  std::mutex m;
  std::vector<std::string> log;
  qevlog::SetCapture([&](qevlog::Severity, const std::string& line) {
    for (const char* text : {"begin close browser", "close root wnd", "browser is closing"})
      if (line.find(text) != std::string::npos) {
        std::lock_guard<std::mutex> lock(m);
        log.push_back(text);
      }
  });
  MainThread main;
  RootWindowWin* tab = Open(main, "tab", RECT{0, 0, 600, 400}, 0);
  RootWindowWin* green = Open(main, "GreenEnergyWindow", RECT{300, 100, 870, 1000}, 0);
  RootWindowWin* out = Open(main, "OutMeetingWindow", RECT{100, 50, 1100, 750}, 2);
  ASSERT_TRUE(tab && green && out);
  auto alive = [&](const char* name) { return main.On([&] { return Manager()->GetRootWindowByName(name) != nullptr; }); };

  // Resizing the energy-saving window puts it back; hiding any window closes it.
  main.On([&] {
    HWND g = green->GetWindowHandle();
    SetWindowPos(g, nullptr, 0, 0, 200, 200, SWP_NOMOVE | SWP_NOZORDER);
    RECT rc;
    GetWindowRect(g, &rc);
    EXPECT_EQ(rc.left, 300);
    EXPECT_EQ(rc.right - rc.left, 570);
    EXPECT_EQ(rc.bottom - rc.top, 900);
    tab->Hide();
  });
  EXPECT_TRUE(WaitUntil([&] { return !alive("GreenEnergyWindow"); }));

  // The window first: WM_CLOSE starts the browser's close, the second one ends the window.
  main.On([&] {
    out->set_device_tests(true, false, true);
    out->Close(false);
  });
  EXPECT_TRUE(WaitUntil([&] { return !alive("OutMeetingWindow"); }));
  {
    std::lock_guard<std::mutex> lock(m);
    EXPECT_EQ(std::count(log.begin(), log.end(), "begin close browser"), 1);
    EXPECT_EQ(std::count(log.begin(), log.end(), "close root wnd"), 2);
    EXPECT_EQ(std::count(log.begin(), log.end(), "browser is closing"), 1);
  }
  // Loaded pages report their size through the dispatcher; only the close's calls count here.
  auto closing = sdk_double::Calls();
  closing.erase(std::remove(closing.begin(), closing.end(), "RunSettingCommond h5.adjustPageWH"), closing.end());
  EXPECT_EQ(closing,
            (std::vector<std::string>{"InvokeNativeCmd shutdownTRACEKIT", "ReleaseSDK", "InvokeNativeCmd shutdownTRACEKIT",
                                      "ReleaseSDK", "RunSettingCommond stop.playoutTest",
                                      "RunSettingCommond close.camera"}));
  sdk_double::Clear();

  // The browser first (forced): the window closes itself; only the last window ends the loop,
  // and no window but the one outside meetings touches the SDK.
  CefRefPtr<CefBrowser> browser = main.On([&] { return tab->GetBrowser(); });
  EXPECT_EQ(main.quits(), 0);
  browser->GetHost()->CloseBrowser(true);
  EXPECT_EQ(main.Join(), 1);
  for (const std::string& call : sdk_double::Calls()) EXPECT_EQ(call, "RunSettingCommond h5.adjustPageWH");
  qevlog::SetCapture(nullptr);
}

}  // namespace
