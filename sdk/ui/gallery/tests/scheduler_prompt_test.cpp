// The dispatch prompt: name cuts, the message split at the last fitting character, the countdown
// (a negative duration counts as 0), and the modal run through the registered runner.
#include <qevsdk/window_helpers.h>
#include <textraster/testing.h>

#include <atomic>
#include <thread>

#include "qevgallery/gallery_blocks.h"
#include "qevgallery/scheduler_prompt.h"
#include "qevtestbed/frame_testbed.h"

using namespace frametest;
using qev::textraster::testing::TextWidth;

namespace {

class PromptTest : public FrameTest {
 protected:
  qevSchedulerPromptView* Make(const std::string& who, const std::string& meeting, int seconds) {
    auto* p = new qevSchedulerPromptView(who, meeting, seconds);
    EXPECT_NE(p->Create(owner_.hwnd, L"", WS_POPUP, WS_EX_WINDOWEDGE | WS_EX_TOOLWINDOW), nullptr);
    return p;
  }
  FakeMainWindow owner_;
};

TEST_F(PromptTest, NamesAreCutAfterFiveAndTwentyCharacters) {
  struct Case {
    std::string who, meeting;
    std::wstring whoText, meetingText;
  } cases[] = {
      {"abcde", std::string(20, 'm'), L"\u3010abcde\u3011", std::wstring(20, L'm')},
      {"abcdef", std::string(21, 'm'), L"\u3010abcde...\u3011", std::wstring(20, L'm') + L"..."},
      {"\xE7\x8E\x8B\xE5\xB0\x8F\xE6\x98\x8E", "x", L"\u3010\u738B\u5C0F\u660E\u3011", L"x"},  // characters, not bytes
  };
  for (auto& c : cases) {
    qevSchedulerPromptView p(c.who, c.meeting, 3);
    EXPECT_EQ(p.BuildDispatcherText(), c.whoText);
    EXPECT_EQ(p.BuildMeetingText(), c.meetingText);
  }
}

TEST_F(PromptTest, TheMessageBreaksAtTheLastFittingCharacter) {
  // As many "m" as the 320 pixels of the first line hold after "【abcde】 T622 ", in its font.
  const std::wstring head = L"\u3010abcde\u3011 T622 ";
  auto width = [&](int ms) { return TextWidth("Microsoft YaHei", 12, head + std::wstring(size_t(ms), L'm')); };
  int ms = 0;
  while (ms < 20 && width(ms + 1) <= 320) ++ms;  // the meeting's name is cut after 20
  ASSERT_GT(ms, 8);
  auto* p = Make("abcde", std::string(size_t(ms), 'm'), 3);
  auto& pm = p->GetPaintManager();
  EXPECT_EQ(Text(pm, L"prompt_text1"), head + std::wstring(size_t(ms), L'm'));
  EXPECT_EQ(Text(pm, L"prompt_text2"), L"");
  EXPECT_EQ(pm.FindControl(L"prompt_text1")->GetFixedWidth(), 320);
  EXPECT_EQ(Text(pm, L"title"), L"T621");
  pm.FindControl(L"prompt_text1")->SetFixedWidth(width(7));  // seven "m" fit, not eight
  p->BuildPromptText();
  EXPECT_EQ(Text(pm, L"prompt_text1"), head + L"mmmmmmm");
  EXPECT_EQ(Text(pm, L"prompt_text2"), std::wstring(size_t(ms - 7), L'm'));
  DestroyAndDeleteWindow(p);
}

TEST_F(PromptTest, CountdownShowsEverySecondThenCloses) {
  struct Case {
    int seconds;
    std::vector<std::wstring> shown;  // after creation, then after each tick until closed
  } cases[] = {{3, {L"3sT620", L"2sT620", L"1sT620", L"0sT620"}}, {-4, {L"0sT620"}}, {0, {L"0sT620"}}};
  for (auto& c : cases) {
    auto* p = Make("who", "meeting", c.seconds);
    HWND h = p->GetHWND();
    for (size_t i = 0; i < c.shown.size(); ++i) {
      EXPECT_EQ(Text(p->GetPaintManager(), L"countdown"), c.shown[i]) << c.seconds << " " << i;
      AdvanceMs(1000);
    }
    EXPECT_FALSE(::IsWindow(h)) << c.seconds;  // closed one tick after 0
    if (::IsWindow(h)) ::DestroyWindow(h);
    delete p;
  }
}

TEST_F(PromptTest, TheRegisteredRunnerRunsItModallyUntilTheCountdownEnds) {
  RegisterGalleryBlocks();
  ASSERT_TRUE(GetSchedulerPromptRunner());
  std::atomic<bool> done{false};
  // The clock is driven from beside the modal loop; the loop's end stops it.
  std::thread driver([&] {
    while (!done) {
      qev::win32::clock::advanceMs(500);
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  });
  GetSchedulerPromptRunner()(owner_.hwnd, owner_.hwnd, "dispatcher", "next meeting", -4);
  done = true;
  driver.join();
  EXPECT_TRUE(::IsWindowEnabled(owner_.hwnd));
}

}  // namespace
