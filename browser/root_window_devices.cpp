// Placeholder bodies: this group of page actions is being built on its own branch.
#include "browser/root_window_win.h"

namespace client {

void RootWindowWin::OnDeviceListEvent(const char*) {}
void RootWindowWin::UpdateRecordDeviceList() {}
void RootWindowWin::UpdatePlayoutDeviceList() {}
void RootWindowWin::UpdateCameraSelection() {}
void RootWindowWin::UpdateSpeakerLevel() {}
void RootWindowWin::UpdateMicLevel() {}
void RootWindowWin::UpdateSpeakerVolume(const DeviceVolumeReport*) {}
void RootWindowWin::UpdateMicVolume(const DeviceVolumeReport*) {}

}  // namespace client
