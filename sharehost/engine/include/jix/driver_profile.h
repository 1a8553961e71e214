// Keeps the capture host out of the graphics driver's switching of applications to the discrete
// GPU: where the global profile or the host's own profile turns one of the two Optimus settings
// on, the host's executable gets a profile in which both are off.
#pragma once

#include <cstdint>
#include <string>

#include "nvapi.h"

namespace jix {

// Action of a check: 0 nothing done, 1 the host's own profile keeps the settings off while the
// global profile has one on, 2 the host's profile was created or updated and saved, 3 no driver
// where desktop duplication does not work, or the update failed.
void checkNvidiaSettings();
int32_t nvidiaCheckAction();
int32_t checkNvidiaAppProfile();
bool checkOptimusSettings(NvDRSSessionHandle session, NvDRSProfileHandle profile, NvU32* count);
bool UpdateAppProfile(NvDRSSessionHandle session, const std::u16string& profileName, const std::u16string& appPath);
bool UpdateAppProfileSettings(NvDRSSessionHandle session, NvDRSProfileHandle profile);
void PrintProfileSettings(NvDRSSessionHandle session, NvDRSProfileHandle profile);
void logNvapiStatus(NvAPI_Status status, const char* step);

// Whether desktop duplication works (a DXGI capturer answers it; replaceable). By default the
// platform's answer.
using DxgiSupportQuery = bool (*)();
void setDxgiSupportQuery(DxgiSupportQuery query);
bool isDxgiSupported();

}  // namespace jix
