// The join description (the host's JSON) read into local records. Nothing is stored here: the join
// commits a description only once it has been read whole, so a refused one leaves no state behind.
//
// Threading: pure functions.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "qevsdk/common_info.h"

namespace qevapi {

struct BeautyRequest {
  int beautyNum = 0;
  int backType = 0;
  std::string imagePath;  // the custom background path when backType is 2 and "img" an object
  std::string dataUrl;    // "img"."url" then, to be saved as the custom background
};

struct JoinDescription {
  // Which top-level objects are there.
  bool hasUserInfo = false, hasServerOptions = false, hasJoinOptions = false, hasUIOptions = false,
       hasMeetingOptions = false;

  JoinUserInfo user;
  JoinMeetingInfo meeting;
  JoinMediaOptions media;

  // userInfo / profiles
  std::string loginToken;
  std::optional<int> recordFlagStatus;
  // meetingServerOptions
  std::string appId, domain, baseUrl;
  // joinMeetingOptions
  bool dualDisplay = false;
  int dialType = 0;
  std::string dialCode;
  std::string cameraIdDecoded, micIdDecoded, speakerIdDecoded;
  bool mirror = true;
  std::optional<BeautyRequest> beauty;
  // meetingUIOptions
  std::optional<bool> voiceAlert, textAlert;
  bool inviteFuncEnabled = true, advancedCtrlEnabled = true;
  // meetingOptions
  bool hasScreenCode = false;
  std::optional<bool> waitingRoomEnabled;
  std::optional<std::string> profileType;
  uint64_t serverTimeStamp = 0;
  bool serverTimeBehind = false;  // the server clock is more than a minute before the begin time
};

enum class ReadResult { kOk, kNotJson, kWrongType };

// Reads the whole description. `atomMode`: CommonInfo::IsAtomSdkMode() == 1 (the invite and
// advanced-control keys are read only then). `moduleFolder`: where the custom background goes.
ReadResult ReadJoinDescription(const std::string& text, bool atomMode, const std::string& moduleFolder,
                               JoinDescription& out);

// The pieces, for the tests.
int ProfileLevelFromResolution(const std::string& text);
std::string UrlPercentDecode(const std::string& text);
// Seconds since 1970: a "Y-M-D h:m:s" local time, or a millisecond count.
int64_t MeetingTimeSeconds(const std::string& text);
// Whole seconds from the begin text to the server time (0 when the server is behind);
// `behind` is set when it is more than 60,000 ms behind.
uint64_t ElapsedSecondsAtJoin(uint64_t serverMs, const std::string& beginText, bool& behind);
// A copy of the description with every secret member masked, for the log.
std::string MaskedForLog(const std::string& text);

}  // namespace qevapi
