#include "app/window_setup.h"

#include <UIlib.h>

#include <cmath>
#include <string>
#include <vector>

#include "app/client_app_config.h"
#include "app/hardware_level_identifier.h"
#include "app/outside_meeting_setting.h"
#include "helpers/log.h"

namespace client {

void ComputeInitialWindowSize(int& width, int& height, int borderWidth, int borderHeight) {
  ComputeInitialWindowSize(width, height, borderWidth, borderHeight, *qevOutsideMeetingSetting::GetInstance());
}

void ComputeInitialWindowSize(int& width, int& height, int borderWidth, int borderHeight,
                              qevOutsideMeetingSetting& settings) {
  const double scale = DuiLib::CDPI::GetDefaultScale() / 100.0;
  width = static_cast<int>(std::ceil(scale * 960)) + 2 * borderWidth;
  height = static_cast<int>(std::ceil(scale * 680)) + 2 * borderHeight;
  if (static_cast<long long>(settings.GetDpi() * 1000) != 0) {
    const int storedWidth = settings.GetWidth();
    const int storedHeight = settings.GetHeight();
    if (storedWidth > 0) width = storedWidth;
    if (storedHeight > 0) height = storedHeight;
  }
  settings.SetDpi(scale);
  settings.SetWidth(width);
  settings.SetHeight(height);
}

RECT PlaceInitialWindow(int width, int height) {
  RECT work{};
  SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
  const int workWidth = work.right - work.left, workHeight = work.bottom - work.top;
  if (width > workWidth) width = workWidth;
  if (height > workHeight) height = workHeight;
  int x = work.left + (workWidth - width) / 2;
  int y = work.top + (workHeight - height) / 2;
  if (x < 0) x = 0;
  if (y < 0) y = 0;
  return RECT{x, y, x + width, y + height};
}

bool CheckIfGpuDoNotSupportWhiteBoard() {
  std::vector<std::string> names, versions;
  qevHardwareLevelIdentifier::getVideoControllers(names, versions);
  if (names.size() != versions.size()) {
    LOGE << "gpuName.size() != gpuVersion.size(), ignore checking";
    return false;
  }
  for (std::size_t i = 0; i < names.size(); ++i) {
    LOGI << "gpuName:" << names[i] << ", gpuVersion:" << versions[i];
    if (names[i].find("UHD Graphics") != std::string::npos && versions[i] == "31.0.101.2130") return true;
  }
  return false;
}

std::vector<std::string> ReachabilityHosts() {
  const std::string setting = ClientAppConfig::GetInstance().GetString("reachabilityHosts");
  std::vector<std::string> hosts;
  std::size_t at = 0;
  while (at <= setting.size() && hosts.size() < 5) {
    std::size_t end = setting.find(',', at);
    if (end == std::string::npos) end = setting.size();
    std::string name = setting.substr(at, end - at);
    name.erase(0, name.find_first_not_of(" \t"));
    name.erase(name.find_last_not_of(" \t") + 1);
    if (!name.empty()) hosts.push_back(name);
    at = end + 1;
  }
  if (hosts.empty()) return {"www.baidu.com", "www.qq.com", "www.163.com", "www.sina.com.cn", "www.bing.com"};
  return hosts;
}

}  // namespace client
