#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "qevapi/qev_api_impl.h"
#include "qevmain/main_widget.h"
#include "qevsdk/common_info.h"

namespace {

// Keeps copies of what the host is handed: the data is valid during the call only.
class PageSink : public qevSdkEventCallBack {
 public:
  void OnJoinedMeeting() override {}
  void OnMeetingEvent(int code, void* data) override {
    codes.push_back(code);
    if (code >= 1 && code <= 4) {
      MeetingWindowRequest r;
      std::memcpy(&r, data, sizeof(r));
      records.push_back(r);
    } else {
      values.push_back(data ? *static_cast<int32_t*>(data) : -1);
    }
  }
  void OnLeaveMeeting() override {}
  void OnError(int, const char*) override {}
  void OnVideoStart(int, int, int, void*) override {}
  void OnToolbarRequest() override {}
  void OnMeetingControlRequest() override {}
  std::vector<int> codes;
  std::vector<MeetingWindowRequest> records;
  std::vector<int32_t> values;
};

std::u16string Address(const MeetingWindowRequest& r) { return std::u16string(r.url); }

TEST(HostPagesTest, PageRecordsByCode) {
  auto ci = CommonInfo::GetInstance();
  JoinUserInfo user;
  user.voteUrl = "https://vote.localhost/v%3Fm%3D1";
  user.settingUrl = "https://set.localhost/s?m=1";
  user.feedbackUrl = "https://fb.localhost/f";
  ci->SetJoinUserInfo(user);
  JoinMediaOptions self = ci->GetSelfUserInfo();
  self.userId = 1001;
  ci->SetSelfUserInfo(self);

  PageSink sink;
  qevApiImpl api(&sink, "", "");
  struct Case {
    int code;
    uint64_t host;
    VoteEventRecord vote;
    intptr_t arg;
    std::u16string address;
  };
  const std::wstring any = L"https://page.localhost/\U0001F600";
  const std::vector<Case> cases = {
      {1, 1001, {}, 0, u"https://page.localhost/\U0001F600"},
      {2, 1001, {}, 0, u"https://vote.localhost/v?m=1&doWhich=1&vid=0&action=0"},
      {2, 7, {"12", "3"}, 0, u"https://vote.localhost/v?m=1&doWhich=2&vid=12&action=3"},
      {3, 7, {}, 2, u"https://set.localhost/s?m=1&page=2"},
      {4, 7, {}, 0, u"https://fb.localhost/f"},
  };
  for (const auto& c : cases) {
    ci->SetHostId(c.host);
    sink.records.clear();
    const intptr_t arg = c.code == 1 ? reinterpret_cast<intptr_t>(any.c_str())
                         : c.code == 2 ? reinterpret_cast<intptr_t>(&c.vote)
                                       : c.arg;
    api.RequestHostPage(c.code, arg);
    ASSERT_EQ(sink.records.size(), 1u) << c.code;
    const MeetingWindowRequest& r = sink.records[0];
    EXPECT_EQ(Address(r), c.address) << c.code;
    // No meeting window: no handles, an empty rectangle; the rest of the text field is zeros.
    EXPECT_EQ(r.videoViewWindow, 0u);
    EXPECT_EQ(r.mainWindow, 0u);
    EXPECT_EQ(r.right - r.left, 0);
    for (size_t i = c.address.size(); i < 1024; ++i) ASSERT_EQ(r.url[i], 0) << c.code << " at " << i;
  }
  // Other codes: the value by address; 19: null.
  sink.codes.clear();
  api.RequestHostPage(7, 5);
  api.RequestHostPage(19, 0);
  EXPECT_EQ(sink.codes, (std::vector<int>{7, 19}));
  EXPECT_EQ(sink.values, (std::vector<int32_t>{5, -1}));
  // 1,023 units fit with their terminator; 1,024 are refused and nothing is sent.
  sink.codes.clear();
  sink.records.clear();
  const std::wstring fits(1023, L'a'), tooLong(1024, L'a');
  api.RequestHostPage(1, reinterpret_cast<intptr_t>(fits.c_str()));
  api.RequestHostPage(1, reinterpret_cast<intptr_t>(tooLong.c_str()));
  ASSERT_EQ(sink.records.size(), 1u);
  EXPECT_EQ(Address(sink.records[0]).size(), 1023u);
  EXPECT_EQ(sink.records[0].url[1023], 0);
  EXPECT_EQ(sink.codes, std::vector<int>{1});
}

}  // namespace
