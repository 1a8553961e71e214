#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "helpers/log.h"
#include "qev/testsupport/temp_folder.h"
#include "qevsdk/render_sink.h"

namespace {

TEST(RenderSinkTest, FramesCheckedByTypeSizeLengthAndRotation) {
  qev::testsupport::TempFolder tmp{"qev-render-sink-"};
  ASSERT_EQ(qevlog::InitFile((tmp.path() / "sink.log").string(), qevlog::info, 1 << 20, 1, false, false), 0);
  std::vector<std::string> errors;
  qevlog::SetCapture([&](qevlog::Severity s, const std::string& line) {
    if (s == qevlog::error) errors.push_back(line);
  });
  auto sink = std::make_unique<qevRtcRenderSink>(3, nullptr);
  static_assert(sizeof(qevRtcRenderSink) > qevRtcRenderSink::kFrameBufferSize);
  std::vector<uint8_t> data(qevRtcRenderSink::kMaxLength + 1);
  struct Frame {
    int type, width, height, length, rotation;
    bool accepted, logged;
  };
  const std::vector<Frame> frames = {
      {2, 640, 360, 345600, 0, false, false},     // another type: ignored silently
      {1, 1920, 1080, 3110400, 0, false, true},  // too large
      {1, 1280, 720, qevRtcRenderSink::kMaxLength + 1, 0, false, true},
      {1, 640, 360, 345600, 450, false, true},
      {1, 640, 360, 0, 0, false, true},
      {1, 1280, 720, qevRtcRenderSink::kMaxLength, 360, true, false},
      {1, 1280, 720, 1382400, 0, true, false},
  };
  for (const auto& f : frames) {
    errors.clear();
    const int before = sink->AcceptedFrames();
    orvortc::VideoFrameDesc d{};
    d.type = f.type;
    d.width = f.width;
    d.height = f.height;
    d.planeCount = 3;
    d.rotation = f.rotation;
    EXPECT_EQ(sink->onRenderData(data.data(), f.length, &d), 0);
    EXPECT_EQ(sink->AcceptedFrames() - before, f.accepted ? 1 : 0) << f.width << "x" << f.height << " " << f.length;
    ASSERT_EQ(errors.size(), f.logged ? 1u : 0u) << f.width << "x" << f.height << " " << f.length;
    if (f.logged) {
      EXPECT_NE(errors[0].find(", data:{ m_iIndex:3, width:" + std::to_string(f.width)), std::string::npos) << errors[0];
      EXPECT_NE(errors[0].find(", length:" + std::to_string(f.length)), std::string::npos) << errors[0];
    }
  }
  sink->ResizeRender(320, 180);
  sink->ShowRender(true);
  qevlog::SetCapture(nullptr);
  qevlog::Shutdown();
}

}  // namespace
