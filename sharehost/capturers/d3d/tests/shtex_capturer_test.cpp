// The shared-texture capturer against a texture made by a second real process.
#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "d3d_fixture.h"
#include "jix/capture_options.h"
#include "jix/capture_result.h"
#include "jix/shtex_capturer.h"

namespace jix::testing {
namespace {

// jix_shtex_helper with its standard input and output on pipes: one for the test program, making
// the textures the cases ask for.
class TextureProcess {
 public:
  TextureProcess() {
    int in[2], out[2];
    if (pipe(in) != 0 || pipe(out) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      dup2(in[0], 0);
      dup2(out[1], 1);
      close(in[1]);
      close(out[0]);
      const std::string program = std::string(QEV_BIN_DIR) + "/jix_shtex_helper";
      execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    close(in[0]);
    close(out[1]);
    to_ = fdopen(in[1], "w");
    from_ = fdopen(out[0], "r");
    ready_ = line() == "ready";
  }
  ~TextureProcess() {
    if (to_) std::fclose(to_);
    if (from_) std::fclose(from_);
    int status = 0;
    if (pid_ > 0) waitpid(pid_, &status, 0);
  }
  // A new shared texture of w x h holding pattern(w, h, seed); null when none was made.
  HANDLE make(UINT w, UINT h, uint32_t seed) {
    if (!ready_) return nullptr;
    std::fprintf(to_, "make %u %u %u\n", w, h, seed);
    std::fflush(to_);
    const std::string answer = line();
    if (answer.empty() || answer.find_first_not_of("0123456789") != std::string::npos) return nullptr;
    return reinterpret_cast<HANDLE>(static_cast<std::uintptr_t>(std::stoul(answer)));
  }
  // The texture of `handle` repainted with pattern(w, h, seed).
  bool fill(HANDLE handle, uint32_t seed) {
    std::fprintf(to_, "fill %lu %u\n", static_cast<unsigned long>(reinterpret_cast<std::uintptr_t>(handle)), seed);
    std::fflush(to_);
    return line() == "ok";
  }

 private:
  std::string line() {
    char buf[64] = {};
    if (!from_ || !std::fgets(buf, sizeof buf, from_)) return {};
    std::string s(buf);
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
    return s;
  }
  pid_t pid_ = -1;
  FILE* to_ = nullptr;
  FILE* from_ = nullptr;
  bool ready_ = false;
};

class OpenShtex : public ShtexCapturer {
 public:
  using ShtexCapturer::d3dDevice;
  using ShtexCapturer::useD2D;
};

class ShtexCapturerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(qev::d3d::eglAvailable())
        << "no EGL context can be made (Mesa: libegl-mesa0, libgl1-mesa-dri of tools/packages.txt)";
  }
  static void TearDownTestSuite() { sender_.reset(); }
  // The texture process of the suite, started by the first case that needs it.
  static TextureProcess& sender() {
    if (!sender_) sender_ = std::make_unique<TextureProcess>();
    return *sender_;
  }
  static inline std::unique_ptr<TextureProcess> sender_;
  void TearDown() override {
    GlobalCaptureOptions::instance().d2dProcessing = true;
    GlobalCaptureOptions::instance().dxgiAdapter = false;
    qev::d3d::setAdapters({});
  }
};

bool nearPixel(uint32_t a, uint32_t b) {
  for (int s = 0; s < 32; s += 8)
    if (std::abs(static_cast<int>((a >> s) & 0xFF) - static_cast<int>((b >> s) & 0xFF)) > 2) return false;
  return true;
}

// Frame rows are bottom-up: frame row y is picture row (height - 1 - y), cut to the even size.
void expectPicture(const ScreenFrame& frame, const std::vector<uint32_t>& picture, UINT pictureWidth) {
  const int32_t w = frame.width(), h = frame.height();
  for (int32_t y = 0; y < h; ++y) {
    const auto* row = reinterpret_cast<const uint32_t*>(frame.pixels() + std::size_t(y) * frame.format().stride[0]);
    ASSERT_EQ(std::memcmp(row, picture.data() + std::size_t(h - 1 - y) * pictureWidth, std::size_t(w) * 4), 0)
        << "row " << y;
  }
}

TEST_F(ShtexCapturerTest, RefusesNoHandleAndCapturesNothingBeforeInit) {
  OpenShtex capturer;
  LogCapture log;
  EXPECT_FALSE(capturer.init(reinterpret_cast<HANDLE>(static_cast<intptr_t>(-1))));
  EXPECT_FALSE(capturer.init(nullptr));
  EXPECT_TRUE(log.take().empty());
  auto frame = makeScreenFrame();
  EXPECT_EQ(capturer.capture(*frame), -1);
}

TEST_F(ShtexCapturerTest, SharedTextureOfAnotherProcessBecomesAnEvenBottomUpFrame) {
  const HANDLE texture = sender().make(1921, 1081, 5);
  ASSERT_NE(texture, nullptr);
  const auto picture = pattern(1921, 1081, 5);
  for (bool d2dOption : {true, false}) {
    SCOPED_TRACE(d2dOption ? "Direct2D option on" : "Direct2D option off");
    GlobalCaptureOptions::instance().d2dProcessing = d2dOption;
    OpenShtex capturer;
    ASSERT_TRUE(capturer.init(texture));
    EXPECT_EQ(capturer.useD2D, d2dOption);
    const int d2dDraws = qev::d3d::d2dDrawCount();
    auto frame = makeScreenFrame();
    ASSERT_EQ(capturer.capture(*frame), 0);
    EXPECT_EQ(qev::d3d::d2dDrawCount() - d2dDraws, d2dOption ? 1 : 0);
    EXPECT_EQ(frame->format().type, 4);
    ASSERT_EQ(frame->width(), 1920);
    ASSERT_EQ(frame->height(), 1080);
    // The 1921x1081 picture drawn into 1920x1080 is resampled; the bottom-left corner keeps its
    // pixel (frame row 0 is the picture's last row).
    const auto* bottomLeft = reinterpret_cast<const uint32_t*>(frame->pixels());
    EXPECT_PRED2(nearPixel, bottomLeft[0], picture[std::size_t(1080) * 1921]);
  }
}

TEST_F(ShtexCapturerTest, EvenTextureComesBackExactlyAndFollowsTheSender) {
  const HANDLE texture = sender().make(64, 48, 7);
  ASSERT_NE(texture, nullptr);
  uint32_t seed = 7;
  // Direct2D or the shader pass: the same pixels.
  for (bool d2dOption : {true, false}) {
    SCOPED_TRACE(d2dOption ? "Direct2D" : "shader pass");
    GlobalCaptureOptions::instance().d2dProcessing = d2dOption;
    OpenShtex capturer;
    ASSERT_TRUE(capturer.init(texture));
    auto frame = makeScreenFrame();
    ASSERT_EQ(capturer.capture(*frame), 0);
    expectPicture(*frame, pattern(64, 48, seed), 64);
    ASSERT_TRUE(sender().fill(texture, ++seed));
    ASSERT_EQ(capturer.capture(*frame), 0);
    expectPicture(*frame, pattern(64, 48, seed), 64);
  }
}

TEST_F(ShtexCapturerTest, MaxSizeFitsTheFrame) {
  const HANDLE texture = sender().make(1920, 1080, 2);
  ASSERT_NE(texture, nullptr);
  OpenShtex capturer;
  ASSERT_TRUE(capturer.init(texture));
  capturer.setMaxSize(1280, 720);
  auto frame = makeScreenFrame();
  ASSERT_EQ(capturer.capture(*frame), 0);
  EXPECT_EQ(frame->width(), 1280);
  EXPECT_EQ(frame->height(), 720);
  EXPECT_EQ(frame->format().stride[0], 1280 * 4);
}

TEST_F(ShtexCapturerTest, DeviceLossAnswersMinus17AndANewInitRecovers) {
  const HANDLE texture = sender().make(32, 16, 3);
  ASSERT_NE(texture, nullptr);
  OpenShtex capturer;
  ASSERT_TRUE(capturer.init(texture));
  auto frame = makeScreenFrame();
  ASSERT_EQ(capturer.capture(*frame), 0);
  qev::d3d::removeDevice(capturer.d3dDevice);
  EXPECT_EQ(capturer.capture(*frame), KM_ERR_DEVICE_LOST);
  ASSERT_TRUE(capturer.init(texture));
  ASSERT_EQ(capturer.capture(*frame), 0);
  expectPicture(*frame, pattern(32, 16, 3), 32);
}

TEST_F(ShtexCapturerTest, HandleTheHeldDeviceCannotOpenIsTriedOnEveryAdapter) {
  qev::d3d::setAdapters({{L"first", 0, true}, {L"second", 0, false}});
  OpenShtex capturer;
  ASSERT_TRUE(capturer.preinit());
  LogCapture log;
  // A value no texture has (handles are random, so one that is taken is vanishingly unlikely).
  EXPECT_FALSE(capturer.init(reinterpret_cast<HANDLE>(std::uintptr_t{0x13572468})));
  std::vector<std::string> texts;
  for (auto& [level, text] : log.take())
    if (text.rfind("ShtexCapturer::", 0) == 0)
      texts.push_back(std::to_string(level) + " " + text.substr(0, text.find(", this=")));
  EXPECT_EQ(texts, (std::vector<std::string>{
                       "2 ShtexCapturer::init_shtex, 1 OpenSharedResource failed with -2147024809",
                       "3 ShtexCapturer::init_shtex, adapter: first",
                       "2 ShtexCapturer::init_shtex, OpenSharedResource failed with -2147024809",
                       "3 ShtexCapturer::init_shtex, adapter: second",
                       "2 ShtexCapturer::init_shtex, OpenSharedResource failed with -2147024809",
                       "1 ShtexCapturer::init_shtex, failed",
                   }));
}

// Another user's process is stood in for by a segment others can read: the texture layout is
// right, the access is not, and it is refused.
TEST_F(ShtexCapturerTest, TextureReadableByOthersIsNotOpened) {
  const std::uint32_t handle = 0x2468ace1;
  const std::string name = qev::d3d::sharedSegmentName(handle);
  const int fd = shm_open(name.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(fd, 0);
  fchmod(fd, 0644);
  std::vector<std::uint32_t> bytes{0x51455644, 2, 2, DXGI_FORMAT_B8G8R8A8_UNORM, 0, 0, 1, 2, 3, 4};
  ASSERT_EQ(write(fd, bytes.data(), bytes.size() * 4), static_cast<ssize_t>(bytes.size() * 4));
  close(fd);
  OpenShtex capturer;
  EXPECT_FALSE(capturer.init(reinterpret_cast<HANDLE>(std::uintptr_t{handle})));
  shm_unlink(name.c_str());
}

}  // namespace
}  // namespace jix::testing
