// The meeting SDK's exports as the browser host calls them, recorded (tests and benchmarks link
// this instead of the SDK). Definitions are weak: a test that defines an export itself wins.
#pragma once

#include <string>
#include <vector>

namespace sdk_double {
// "ReleaseSDK", "PopupMeetingWidget", "InvokeNativeCmd <cmd>", "RunSettingCommond <json>", in order.
std::vector<std::string> Calls();
void Clear();
// What PopupMeetingWidget answers (default -1: no SDK).
void SetPopupAnswer(int answer);
}  // namespace sdk_double
