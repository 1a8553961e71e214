// Camera probe over Video4Linux2: a capture node binds when it opens and answers VIDIOC_QUERYCAP;
// running it asks for memory-mapped buffers and switches streaming on and off, which a device held
// by another program refuses with EBUSY.
#include <fcntl.h>
#include <glob.h>
#include <linux/videodev2.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "qevsdk/camera_probe.h"

namespace Halvora {

namespace {

int Xioctl(int fd, unsigned long request, void* arg) {
  int r;
  do r = ioctl(fd, request, arg);
  while (r < 0 && errno == EINTR);
  return r;
}

class Fd {
 public:
  explicit Fd(const std::string& path) : fd_(open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC)) {}
  ~Fd() {
    if (fd_ >= 0) close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

bool QueryCapture(int fd, v4l2_capability* cap) {
  std::memset(cap, 0, sizeof *cap);
  if (Xioctl(fd, VIDIOC_QUERYCAP, cap) < 0) return false;
  const uint32_t caps = (cap->capabilities & V4L2_CAP_DEVICE_CAPS) ? cap->device_caps : cap->capabilities;
  return (caps & V4L2_CAP_VIDEO_CAPTURE) != 0;
}

class V4l2CameraProbe : public CameraProbe {
 public:
  std::vector<CameraDevice> ListDevices() override {
    std::vector<CameraDevice> out;
    glob_t g{};
    if (glob("/dev/video*", 0, nullptr, &g) == 0) {
      for (size_t i = 0; i < g.gl_pathc; ++i) {
        const std::string path = g.gl_pathv[i];
        Fd fd(path);
        v4l2_capability cap;
        if (fd.get() < 0 || !QueryCapture(fd.get(), &cap)) continue;
        out.push_back({std::string(reinterpret_cast<const char*>(cap.card)) + " " + path, path});
      }
    }
    globfree(&g);
    return out;
  }

  bool Bind(const CameraDevice& device) override {
    Fd fd(device.path);
    v4l2_capability cap;
    return fd.get() >= 0 && QueryCapture(fd.get(), &cap);
  }

  RunResult Run(const CameraDevice& device, long* code) override {
    Fd fd(device.path);
    if (fd.get() < 0) {
      *code = errno;
      return errno == EBUSY ? RunResult::Busy : RunResult::NoControl;
    }
    v4l2_requestbuffers req{};
    req.count = 2;
    req.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    req.memory = V4L2_MEMORY_MMAP;
    if (Xioctl(fd.get(), VIDIOC_REQBUFS, &req) < 0) {
      *code = errno;
      return RunResult::Busy;
    }
    for (uint32_t i = 0; i < req.count; ++i) {
      v4l2_buffer buf{};
      buf.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
      buf.memory = V4L2_MEMORY_MMAP;
      buf.index = i;
      Xioctl(fd.get(), VIDIOC_QBUF, &buf);
    }
    int type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    const bool started = Xioctl(fd.get(), VIDIOC_STREAMON, &type) == 0;
    *code = started ? 0 : errno;
    if (started) Xioctl(fd.get(), VIDIOC_STREAMOFF, &type);
    req.count = 0;
    Xioctl(fd.get(), VIDIOC_REQBUFS, &req);
    return started ? RunResult::Started : RunResult::Busy;
  }
};

}  // namespace

std::unique_ptr<CameraProbe> MakeV4l2CameraProbe() { return std::make_unique<V4l2CameraProbe>(); }

}  // namespace Halvora
