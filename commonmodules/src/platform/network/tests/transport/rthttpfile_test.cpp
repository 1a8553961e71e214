// The file channel: whole files up to the cap delivered once, framed like a download, from the
// timer or inside AsyncOpen; a sink that disconnects on OnConnect hears nothing more.
#include <gtest/gtest.h>

#include <fstream>

#include "rthttpfile.h"
#include "rthttptesthelpers.h"
#include "rtpeertesthelpers.h"

namespace {

class FileChannelTest : public ::testing::Test {
 protected:
  void SetUp() override { thread_ = user_.Get(); }
  // Opens aName through a fresh channel on the user thread; true when AsyncOpen returned 0.
  bool Open(const std::string& aUrlOrName, bool aSync, RtResult* aOpen = nullptr, size_t* aConnectsAtReturn = nullptr) {
    bool ok = false;
    RunOn(thread_, [&] {
      channel_ = new CRtChannelFile();
      channel_->AddReference();
      if (aUrlOrName.compare(0, 7, "file://") == 0) {
        CRtHttpUrl* url = nullptr;
        CRtChannelManager::Instance()->CreateUrl(url, aUrlOrName);
        ok = channel_->Init(url);
        if (url) url->ReleaseReference();
      } else {
        ok = channel_->Init(aUrlOrName);
      }
      if (aSync) channel_->SetOption(RT_OPT_CHANNEL_FILE_SYNC, &aSync);
      RtResult rv = channel_->AsyncOpen(&sink_);
      if (aOpen) *aOpen = rv;
      if (aConnectsAtReturn) *aConnectsAtReturn = sink_.Connects();
      ok = ok && rv == RT_OK;
    });
    return ok;
  }
  void TearDown() override {
    if (channel_) ReleaseOn(thread_, channel_);
  }
  TestLog log_;
  TempDir dir_;
  UserThread user_;
  CRtThread* thread_ = nullptr;
  CRtChannelFile* channel_ = nullptr;
  ChannelSink sink_;
};

}  // namespace

// Sizes around the read piece and the cap, each from the timer and inside AsyncOpen.
TEST_F(FileChannelTest, DeliversWholeFilesUpToTheCap) {
  struct Case {
    size_t size;
    bool delivered;
  } cases[] = {{0, true}, {8192, true}, {8193, true}, {1048576, true}, {1048577, false}};
  for (const auto& c : cases) {
    for (bool sync : {false, true}) {
      SCOPED_TRACE(std::to_string(c.size) + (sync ? " sync" : " timer"));
      std::string content(c.size, 'x');
      for (size_t i = 0; i < c.size; i += 997) content[i] = static_cast<char>('a' + i % 26);
      dir_.Write("f.bin", content);
      sink_.connects.clear();
      sink_.bodies.clear();
      sink_.disconnects.clear();
      size_t atReturn = 99;
      ASSERT_TRUE(Open(dir_.path + "/f.bin", sync, nullptr, &atReturn));
      EXPECT_EQ(sync ? 1u : 0u, atReturn);
      ASSERT_TRUE(WaitUntil([&] { return sink_.Connects() == 1; }));
      RunOn(thread_, [] {});
      if (c.delivered) {
        EXPECT_EQ(std::vector<RtResult>{RT_OK}, sink_.connects);
        ASSERT_EQ(1u, sink_.bodies.size());
        EXPECT_TRUE(sink_.bodies[0] == content);
        EXPECT_EQ(std::vector<RtResult>{RT_OK}, sink_.disconnects);
      } else {
        EXPECT_EQ(std::vector<RtResult>{RT_ERROR_NOT_AVAILABLE}, sink_.connects);
        EXPECT_TRUE(sink_.bodies.empty());
        EXPECT_TRUE(sink_.disconnects.empty());
        EXPECT_EQ(sync ? 2 : 1, log_.Count("CRtChannelFile::OnTimer, the file size must be less than 1M. lLen=1048577"));
      }
      ReleaseOn(thread_, channel_);
      channel_ = nullptr;
    }
  }
}

// "file" URLs: an absolute path, a missing file, a network share; a sink that disconnects at once.
TEST_F(FileChannelTest, UrlsAndEarlyDisconnect) {
  dir_.Write("a.pac", "function FindProxyForURL(u, h) { return \"DIRECT\"; }");
  ASSERT_TRUE(Open("file://" + dir_.path + "/a.pac", false));
  ASSERT_TRUE(WaitUntil([&] { return sink_.Bodies() == 1; }));
  ReleaseOn(thread_, channel_);

  RtResult open = 0;
  EXPECT_FALSE(Open("file://" + dir_.path + "/missing.pac", false, &open));
  EXPECT_EQ(RT_ERROR_NOT_INITIALIZED, open);
  EXPECT_EQ(1, log_.Count("CRtChannelFile::Init, m_strFileName=" + dir_.path + "/missing.pac"));
  ReleaseOn(thread_, channel_);
  EXPECT_FALSE(Open("file:////server/share/a.pac", false, &open));
  EXPECT_EQ(RT_ERROR_NOT_INITIALIZED, open);
  ReleaseOn(thread_, channel_);

  sink_.connects.clear();
  sink_.bodies.clear();
  sink_.disconnects.clear();
  sink_.onConnect = [](RtResult, IRtChannel* aChannel) { aChannel->Disconnect(RT_OK); };
  ASSERT_TRUE(Open(dir_.path + "/a.pac", true));
  EXPECT_EQ(1u, sink_.Connects());
  EXPECT_EQ(0u, sink_.Bodies());
  EXPECT_EQ(0u, sink_.Disconnects());

  RunOn(thread_, [&] {
    bool on = true;
    EXPECT_EQ(RT_ERROR_INVALID_ARG, channel_->SetOption(302, &on));
    EXPECT_EQ(RT_ERROR_INVALID_ARG, channel_->SetOption(RT_OPT_CHANNEL_FILE_SYNC, nullptr));
  });
  EXPECT_EQ(1, log_.Count("CRtChannelFile::SetOption, unknow aCommand=302"));
}
