// What the program takes from the meeting SDK it links (libQevSdk.so).
#pragma once

namespace client {

// Hands the SDK's statistics call to the crash report, so that a crash is recorded in the SDK's
// event log, which the call then closes.
void ConnectMeetingSdk();

}  // namespace client
