// How the video controller looks at the local cameras: list the capture devices, bind one (open
// it and ask what it is) and run it (start and stop capturing at once). The V4L2 back-end reads
// /dev/video*; tests install a fake.
//
// Threading: a probe is called on the UI thread, one probe call at a time; SetCameraProbe before
// other threads use the controller.
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace Halvora {

struct CameraDevice {
  std::string displayName;  // the id of a device is matched against the end of this name
  std::string path;         // what the back-end opens
};

class CameraProbe {
 public:
  enum class RunResult { Started, Busy, NoControl };

  virtual ~CameraProbe() = default;
  // Video capture devices, in the system's order; empty when there is none.
  virtual std::vector<CameraDevice> ListDevices() = 0;
  // Opens the device and asks for its capabilities; false when either fails.
  virtual bool Bind(const CameraDevice& device) = 0;
  // Starts capturing and stops again. `code` receives the system's error of a failure.
  virtual RunResult Run(const CameraDevice& device, long* code) = 0;
};

// The back-end over Video4Linux2 capture devices (/dev/video* with the capture capability). The
// display name is "<card name> <device path>", so an id of "/dev/video0" names that node.
std::unique_ptr<CameraProbe> MakeV4l2CameraProbe();

// Replaces the probe the controller uses; null restores the V4L2 back-end. Returns the previous.
std::shared_ptr<CameraProbe> SetCameraProbe(std::shared_ptr<CameraProbe> probe);
std::shared_ptr<CameraProbe> GetCameraProbe();

}  // namespace Halvora
