// The entry view: size from the settings and the scale, centred on the monitor under the cursor,
// topic, tip and a running animation.
#include "qevtestbed/main_testbed.h"

#include <UIlibExt.h>

#include "qevmain/entry_widget.h"

using namespace maintest;

namespace {

struct EntryCase {
  const char* name;
  std::string ini;
  UINT dpi;
  int width, height;
};

TEST_F(MainWidgetTest, EntryViewSizeAndPlace) {
  const EntryCase cases[] = {{"narrow setting", "[ui]\nMainDefaultWidth=300\n", 96, 600, 640},
                             {"defaults at 1.25", "", 120, 1200, 800}};
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    UiConfigText(c.ini);
    UiConfig::GetInstance().Load();
    auto m = desktop::defaultMonitors();
    m[0].dpi = c.dpi;
    auto second = m[0];
    second.primary = false;
    second.rcMonitor = {1920, 0, 3840, 1080};
    second.rcWork = {1920, 0, 3840, 1040};
    second.device = L"\\\\.\\DISPLAY2";
    m.push_back(second);
    desktop::setMonitors(m);
    DuiLib::CDPI::SetDefaultScale(0);
    qev::frame::ResetDpiScale();
    desktop::injectMouseMove({2500, 500});
    Pump();
    auto* entry = new qevMeetingEntryWidget(0, "x");
    entry->SetTopic(L"Weekly");
    ASSERT_NE(entry->CreateEntryWindow(), nullptr);
    Pump();
    RECT rc = WindowRect(entry->GetHWND());
    EXPECT_EQ(rc.right - rc.left, c.width);
    EXPECT_EQ(rc.bottom - rc.top, c.height);
    EXPECT_EQ(rc.left, 1920 + (1920 - c.width) / 2);  // the cursor's monitor
    EXPECT_EQ(rc.top, (1040 - c.height) / 2);
    EXPECT_EQ(Text(entry->PaintManager(), L"meeting_info"), L"Weekly");
    EXPECT_EQ(Text(entry->PaintManager(), L"lbl_EntryTip"), L"T5");
    auto* loading = dynamic_cast<DuiLib::CLoadingUI*>(entry->PaintManager().FindControl(L"lbl_loading"));
    ASSERT_NE(loading, nullptr);
    EXPECT_FALSE(loading->IsStopped());
    DestroyAndDeleteWindow(entry);
  }
}

}  // namespace
