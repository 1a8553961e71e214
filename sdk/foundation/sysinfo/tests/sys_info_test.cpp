#include "qevsdk/sys_info.h"

#include <functional>
#include <gtest/gtest.h>
#include <unistd.h>
#include <win32/user_test.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

#include "qevsdk/share_windows.h"
#include "qevsdk/sysinfo_test.h"

namespace fs = std::filesystem;
namespace desktop = qev::win32::desktop;
using sysinfo_test::ProgramPid;
using sysinfo_test::ProgramWindow;

namespace {

Bitmap32 Fill(int w, int h, uint32_t color) {
  Bitmap32 b;
  b.width = w;
  b.height = h;
  b.pixels.assign(static_cast<size_t>(w) * h, color);
  return b;
}

// A program window; fields after the process id are optional.
ProgramWindow W(const wchar_t* title, DWORD pid, const char* exe = "", RECT rect = {0, 0, 800, 600},
                DWORD style = WS_OVERLAPPEDWINDOW | WS_VISIBLE, DWORD exStyle = 0,
                bool minimised = false, const wchar_t* cls = L"ProgramWindow") {
  ProgramWindow w;
  w.title = title;
  w.className = cls;
  w.pid = pid;
  w.exeName = exe;
  w.rect = rect;
  w.style = style;
  w.exStyle = exStyle;
  w.minimised = minimised;
  return w;
}
constexpr DWORD kBare = WS_POPUP | WS_VISIBLE;

double ProcessCpuSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return ts.tv_sec + ts.tv_nsec / 1e9;
}

TEST(SystemFactsTest, ReadFromLinuxSources) {
  MemoryInfo m;
  ASSERT_TRUE(GetMemoryInfo(m));
  EXPECT_GT(m.totalBytes, m.availableBytes);
  EXPECT_GT(m.availableBytes, 0u);
  EXPECT_GT(m.processBytes, 0u);
  EXPECT_LT(m.processBytes, m.totalBytes);

  EXPECT_GE(GetProcessorInfo().logicalCount, 1);
  const OsInfo os = GetOsInfo();
  EXPECT_FALSE(os.name.empty());
  EXPECT_FALSE(os.kernel.empty());
  EXPECT_EQ(os.bitness, static_cast<int>(sizeof(void*) * 8));

  bool loopback = false;
  for (const auto& a : GetNetworkAdapters()) {
    if (a.loopback) {
      loopback = true;
      EXPECT_TRUE(a.up);
      EXPECT_NE(std::find(a.ipv4.begin(), a.ipv4.end(), "127.0.0.1"), a.ipv4.end());
    }
  }
  EXPECT_TRUE(loopback);
}

// The share is of the whole machine: one busy thread among many processors on a loaded machine
// holds less than 1 % of it, so the process keeps every processor busy while it is measured.
TEST(SystemFactsTest, CpuLoadOfABusyProcessShows) {
  CpuUsageSampler sampler;
  const double start = ProcessCpuSeconds();
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  std::atomic<bool> busy{true};
  std::vector<std::thread> spinners;
  for (unsigned i = 1; i < std::max(1u, std::thread::hardware_concurrency()); ++i)
    spinners.emplace_back([&busy] {
      volatile uint64_t sink = 0;
      while (busy.load(std::memory_order_relaxed)) sink = sink + 1;
    });
  volatile uint64_t sink = 0;
  while (ProcessCpuSeconds() - start < 0.3 && std::chrono::steady_clock::now() < deadline) sink = sink + 1;
  busy = false;
  for (auto& t : spinners) t.join();
  int app = -1, total = -1;
  sampler.Sample(app, total);
  EXPECT_GE(app, 1);
  EXPECT_LE(app, 100);
  EXPECT_GE(total, app);
  EXPECT_LE(total, 100);
}

TEST(SystemFactsTest, BatteryFromPowerSupplyFolders) {
  const fs::path root = fs::temp_directory_path() / ("qev_power_" + std::to_string(::getpid()));
  fs::remove_all(root);
  fs::create_directories(root);
  EXPECT_EQ(GetBatteryPercent(root.string()), 255);  // no battery
  fs::create_directories(root / "AC");
  std::ofstream(root / "AC" / "type") << "Mains\n";
  std::ofstream(root / "AC" / "capacity") << "100\n";
  EXPECT_EQ(GetBatteryPercent(root.string()), 255);
  fs::create_directories(root / "BAT0");
  std::ofstream(root / "BAT0" / "type") << "Battery\n";
  std::ofstream(root / "BAT0" / "capacity") << "bad\n";
  EXPECT_EQ(GetBatteryPercent(root.string()), 255);
  std::ofstream(root / "BAT0" / "capacity") << "42\n";
  EXPECT_EQ(GetBatteryPercent(root.string()), 42);
  fs::remove_all(root);
}

class WindowsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    desktop::reset();
    sysinfo_test::reset();
  }
  void TearDown() override {
    for (HWND h : made_) sysinfo_test::RemoveProgramWindow(h);
    sysinfo_test::reset();
    desktop::reset();
  }
  HWND Add(ProgramWindow spec) {
    HWND h = sysinfo_test::AddProgramWindow(spec);
    EXPECT_NE(h, nullptr);
    made_.push_back(h);
    return h;
  }
  std::vector<HWND> made_;
};

TEST_F(WindowsTest, ProcessTableHasThisProcessAndTheTestPrograms) {
  Add(W(L"doc", ProgramPid(70001), "notepad.exe"));
  std::map<DWORD, std::string> names;
  EnumProcessNames(names);
  ASSERT_TRUE(names.count(::getpid()));
  EXPECT_EQ(names[::getpid()], "sdk_foundation_sysinfo_tests");
  EXPECT_EQ(names[ProgramPid(70001)], "notepad.exe");
  EXPECT_EQ(GetProcessExeNames()[ProgramPid(70001)], L"notepad.exe");
}

TEST_F(WindowsTest, EnumeratorAcceptsShareableWindowsOfOtherPrograms) {
  struct Case {
    const char* name;
    ProgramWindow spec;
    bool accepted;
  } cases[] = {
      {"normal", W(L"Report", ProgramPid(71001)), true},
      {"untitled", W(L"", ProgramPid(71002)), true},
      {"minimised", W(L"Min", ProgramPid(71003), "", {0, 0, 800, 600}, WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, true), false},
      {"hidden", W(L"Hidden", ProgramPid(71004), "", {0, 0, 800, 600}, WS_OVERLAPPEDWINDOW), false},
      {"title filter", W(L"Program Manager", ProgramPid(71005)), false},
      {"class filter", W(L"tray", ProgramPid(71006), "", {0, 0, 800, 600}, WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, false, L"Shell_TrayWnd"), false},
      {"empty rectangle", W(L"Empty", ProgramPid(71007), "", {10, 10, 10, 300}, kBare), false},
      {"own process", W(L"Mine", static_cast<DWORD>(::getpid())), false},
  };
  std::vector<HWND> handles;
  for (auto& c : cases) handles.push_back(Add(c.spec));
  ShareWindowEnumerator e(false);
  for (size_t i = 0; i < handles.size(); ++i) EXPECT_TRUE(e.Collect(handles[i])) << cases[i].name;
  for (size_t i = 0; i < handles.size(); ++i) {
    const auto got = e.GetProcessWindows(cases[i].spec.pid);
    const bool accepted = std::find(got.begin(), got.end(), handles[i]) != got.end();
    EXPECT_EQ(accepted, cases[i].accepted) << cases[i].name;
  }
  e.ClearProcessWindows();
  EXPECT_TRUE(e.GetProcessWindows(ProgramPid(71001)).empty());
}

TEST_F(WindowsTest, PresentationTrackingFindsWriterAndFullScreenShow) {
  HWND writer = Add(W(L"deck.pptx", ProgramPid(72001), "wps.exe"));
  HWND editing = Add(W(L"deck - edit", ProgramPid(72002), "wpp.exe"));
  ShareWindowEnumerator e(true);
  EXPECT_TRUE(e.Collect(writer));
  EXPECT_TRUE(e.Collect(editing));  // not full screen: no show yet
  DWORD wps = 0, wpp = 0;
  e.GetPresentationPids(wps, wpp);
  EXPECT_EQ(wps, ProgramPid(72001));
  EXPECT_EQ(wpp, 0u);

  HWND show = Add(W(L"slide show", ProgramPid(72002), "wpp.exe", {0, 0, 1920, 1080}, kBare));
  EXPECT_FALSE(e.Collect(show));  // both found: the enumeration stops
  EXPECT_TRUE(e.IsPresentationComplete());
  e.GetPresentationPids(wps, wpp);
  EXPECT_EQ(wpp, ProgramPid(72002));
  e.ResetPresentationPids();
  EXPECT_FALSE(e.IsPresentationComplete());

  ShareWindowEnumerator untracked(false);
  untracked.CollectAll();
  EXPECT_FALSE(untracked.IsPresentationComplete());
  EXPECT_EQ(untracked.GetProcessWindows(ProgramPid(72002)).size(), 2u);
}

TEST_F(WindowsTest, BlankWindowRules) {
  struct Case {
    const char* name;
    ProgramWindow spec;
    uint32_t color;  // 0: no pixels
    bool blank;
  } cases[] = {
      {"framed and black", W(L"a", ProgramPid(73001)), 0, false},
      {"bare thin", W(L"", ProgramPid(73002), "", {0, 0, 5, 300}, kBare), 0xFFFFFFFF, true},
      {"bare long", W(L"", ProgramPid(73003), "", {0, 0, 400, 30}, kBare), 0xFFFFFFFF, true},
      {"bare black", W(L"", ProgramPid(73004), "", {0, 0, 200, 100}, kBare), 0xFF000000, true},
      {"bare transparent", W(L"", ProgramPid(73005), "", {0, 0, 200, 100}, kBare), 0x00FFFFFF, true},
      {"bare painted", W(L"", ProgramPid(73006), "", {0, 0, 200, 100}, kBare), 0xFF3366CC, false},
      {"bare app window", W(L"", ProgramPid(73007), "", {0, 0, 5, 5}, kBare, WS_EX_APPWINDOW), 0, false},
  };
  for (auto& c : cases) {
    HWND h = Add(c.spec);
    if (c.color) sysinfo_test::SetWindowPixels(h, Fill(c.spec.rect.right, c.spec.rect.bottom, c.color));
    EXPECT_EQ(CSysInfo::IsBlankWindow(h), c.blank) << c.name;
  }
  HWND gone = Add(W(L"", ProgramPid(73008)));
  sysinfo_test::RemoveProgramWindow(gone);
  made_.pop_back();
  EXPECT_TRUE(CSysInfo::IsBlankWindow(gone));
}

TEST_F(WindowsTest, ScreenThumbnailKeepsAspectAndCentres) {
  HWND left = Add(W(L"", ProgramPid(74001), "", {0, 0, 960, 1080}, kBare));
  sysinfo_test::SetWindowPixels(left, Fill(960, 1080, 0xFFFFFFFF));
  const COLORREF red = RGB(255, 0, 0);
  auto bmp = CaptureScreenThumbnail({0, 0, 1920, 1080}, 130, 72, red);
  ASSERT_TRUE(bmp);
  ASSERT_EQ(bmp->width, 130);
  ASSERT_EQ(bmp->height, 72);
  // 1920 x 1080 fits as 128 x 72: one column of background each side.
  EXPECT_EQ(bmp->at(0, 36), 0xFFFF0000u);
  EXPECT_EQ(bmp->at(129, 36), 0xFFFF0000u);
  EXPECT_EQ(bmp->at(10, 36), 0xFFFFFFFFu);   // the white window
  EXPECT_EQ(bmp->at(120, 36), 0xFF000000u);  // the bare desktop
  EXPECT_EQ(CaptureScreenThumbnail({0, 0, 1920, 1080}, 0, 72, red), nullptr);
}

TEST_F(WindowsTest, CompositorThumbnailsAndWindowCaptures) {
  HWND source = Add(W(L"src", ProgramPid(75001), "", {0, 0, 300, 200}, kBare));
  HWND host = Add(W(L"host", ProgramPid(75002), "", {400, 0, 560, 90}, kBare));
  HTHUMBNAIL id = 0;
  ASSERT_EQ(CSysInfo::RegisterWindowThumbnail(source, host, &id), S_OK);
  auto records = sysinfo_test::thumbnails();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].source, source);
  EXPECT_EQ(records[0].host, host);
  EXPECT_EQ(records[0].destination.right, 160);
  EXPECT_EQ(records[0].destination.bottom, 90);
  EXPECT_TRUE(sysinfo_test::taskbarButtonHidden(host));
  CSysInfo::UnregisterWindowThumbnail(id);
  EXPECT_TRUE(sysinfo_test::thumbnails().empty());
  EXPECT_EQ(CSysInfo::RegisterWindowThumbnail(source, nullptr, &id), E_INVALIDARG);

  Bitmap32 px = Fill(300, 200, 0xFF000000);
  for (int y = 0; y < 200; ++y)
    for (int x = 0; x < 300; ++x) px.pixels[y * 300 + x] = 0xFF000000u | (x << 8) | y;
  sysinfo_test::SetWindowPixels(source, px);
  SIZE size{};
  auto bmp = CSysInfo::CaptureWindowBitmap(source, size);
  ASSERT_TRUE(bmp);
  EXPECT_EQ(size.cx, 300);
  EXPECT_EQ(size.cy, 150);
  EXPECT_EQ(bmp->at(7, 9), px.at(7, 9));
  EXPECT_EQ(bmp->at(299, 149), px.at(299, 149));

  // The host's capture shows its thumbnail as the compositor does: the source's picture fitted into
  // the host's client area (300 x 200 into 160 x 90: 135 x 90, centred), gone once unregistered.
  sysinfo_test::SetWindowPixels(source, Fill(300, 200, 0xFFE02020));
  ASSERT_EQ(CSysInfo::RegisterWindowThumbnail(source, host, &id), S_OK);
  auto shown = CSysInfo::CaptureWindowBitmap(host, size);
  ASSERT_TRUE(shown);
  ASSERT_EQ(size.cx, 160);
  ASSERT_EQ(size.cy, 40);
  EXPECT_EQ(shown->at(80, 20), 0xFFE02020u);
  EXPECT_EQ(shown->at(13, 20), 0xFFE02020u);
  EXPECT_NE(shown->at(11, 20), 0xFFE02020u);  // left of the fitted picture
  CSysInfo::UnregisterWindowThumbnail(id);
  shown = CSysInfo::CaptureWindowBitmap(host, size);
  ASSERT_TRUE(shown);
  EXPECT_NE(shown->at(80, 20), 0xFFE02020u);
}

// A kept picture is composed again only when what it shows changed; a host that paints nothing
// shows its thumbnail on black, a host that has its own pixels shows them around it.
TEST_F(WindowsTest, KeptWindowPicturesChangeOnlyWithWhatTheyShow) {
  HWND source = Add(W(L"src", ProgramPid(76001), "", {0, 0, 300, 200}, kBare));
  HWND host = Add(W(L"host", ProgramPid(76002), "", {400, 0, 560, 90}, kBare));
  sysinfo_test::SetWindowPixels(source, Fill(300, 200, 0xFFE02020));
  HTHUMBNAIL id = 0;
  ASSERT_EQ(CSysInfo::RegisterWindowThumbnail(source, host, &id), S_OK);
  CSysInfo::WindowBitmap picture;
  bool changed = false;
  struct Step {
    const char* name;
    std::function<void()> before;
    bool changed;
    uint32_t centre, band;  // at (80, 20) and at (5, 20), left of the fitted picture
  } steps[] = {
      {"first", [] {}, true, 0xFFE02020u, 0xFF000000u},
      {"nothing changed", [] {}, false, 0xFFE02020u, 0xFF000000u},
      {"the source changed", [&] { sysinfo_test::SetWindowPixels(source, Fill(300, 200, 0xFF2040E0)); }, true,
       0xFF2040E0u, 0xFF000000u},
      {"the host has pixels of its own", [&] { sysinfo_test::SetWindowPixels(host, Fill(160, 90, 0xFF10C010)); },
       false, 0xFF2040E0u, 0xFF000000u},  // a host that paints nothing: its own pixels are not shown
      {"the thumbnail went", [&] { CSysInfo::UnregisterWindowThumbnail(id); }, true, 0xFF10C010u, 0xFF10C010u},
  };
  for (auto& step : steps) {
    SCOPED_TRACE(step.name);
    step.before();
    ASSERT_TRUE(CSysInfo::UpdateWindowBitmap(host, picture, changed));
    EXPECT_EQ(changed, step.changed);
    ASSERT_EQ(picture.bitmap.width, 160);
    ASSERT_EQ(picture.bitmap.height, 40);
    EXPECT_EQ(picture.bitmap.at(80, 20), step.centre);
    EXPECT_EQ(picture.bitmap.at(5, 20), step.band);
  }
  EXPECT_FALSE(CSysInfo::UpdateWindowBitmap(nullptr, picture, changed));
  EXPECT_EQ(picture.bitmap.at(80, 20), 0xFF10C010u);  // kept
}

TEST(ClipboardTest, TextGoesOnTheClipboard) {
  desktop::reset();
  ASSERT_TRUE(CSysInfo::WriteData2Clipborad(L"会议号 123 456"));
  EXPECT_EQ(desktop::clipboardText(), L"会议号 123 456");
}

TEST(TouchKeyboardTest, NeverUsableHere) {
  EXPECT_FALSE(IsTouchKeyboardUsable());
  ShowTouchKeyboard();
  EXPECT_FALSE(IsTouchKeyboardShown());
  EXPECT_EQ(vtq::tracebackStack(), "vtq::tracebackStack");
}

}  // namespace
