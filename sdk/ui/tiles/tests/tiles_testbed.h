// Test bed of the tile windows: the gallery's (UI thread, manual clock, fake main window, language
// fixture, engine wrapper in a simulated room) plus a host answering what the windows ask of the
// main meeting window.
#pragma once

#include <qevsdk/member_list.h>
#include <qevsdk/sdk_hooks.h>

#include "qevtestbed/gallery_testbed.h"
#include "qevtiles/tiles_host.h"

namespace tilestest {

using namespace gallerytest;

class FakeHost : public qevTilesHost {
 public:
  explicit FakeHost(FakeMainWindow* main) : main_(main) {}
  IQevMainWindow* GetMainWindow() override { return main_; }
  HWND GetMainHwnd() override { return main_->hwnd; }
  std::shared_ptr<qevMemberListInfo> GetMemberListInfo() override { return noMembers ? nullptr : main_->members; }
  RECT GetVideoRegionRect() override { return region; }
  RECT GetVideoFrameClientRect() override { return frameClient; }
  HWND GetVideoViewHwnd() override { return main_->videoView; }
  bool IsMaximized() override { return maximized; }
  void onDoShowhandupList() override { ++handUpListCalls; }

  RECT region{100, 164, 900, 700};
  RECT frameClient{0, 0, 800, 536};
  bool maximized = false;
  bool noMembers = false;
  int handUpListCalls = 0;

 private:
  FakeMainWindow* main_;
};

// The service's count of members online, answered from the list (status 1) until reset.
class OnlineCountFromList {
 public:
  explicit OnlineCountFromList(std::shared_ptr<qevMemberListInfo> members) {
    auto hooks = qev::sdk::GetHooks();
    saved_ = hooks.onlineCount;
    hooks.onlineCount = [members] {
      int n = 0;
      for (auto& m : members->GetSortedUsers()) n += m.Status == 1;
      return n;
    };
    qev::sdk::SetHooks(hooks);
  }
  ~OnlineCountFromList() {
    auto hooks = qev::sdk::GetHooks();
    hooks.onlineCount = saved_;
    qev::sdk::SetHooks(hooks);
  }

 private:
  std::function<int()> saved_;
};

// The patterns these windows fill, as "T<id>[<conversion>]".
inline std::unique_ptr<LanguageFixture> TilesLanguage() {
  return std::make_unique<LanguageFixture>(std::vector<std::pair<int, std::wstring>>{
      {20116, L"T20116[%s]"}, {20158, L"T20158[%s]"}});
}

}  // namespace tilestest
