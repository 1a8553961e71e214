// Exports of the meeting core library OrvoMeet.
#pragma once

#include "orvortc/orvo_meeting.h"

#define ORVOMEET_API __attribute__((visibility("default")))

extern "C" {

// Creates the engine, the meeting object and all its sub-objects; null only when memory runs out.
// The caller owns the meeting and ends it only through OrvoMeeting::destroy.
ORVOMEET_API orvortc::OrvoMeeting* createOrvoMeeting();

// The core's constant version text, valid for the life of the process.
ORVOMEET_API const char* getOrvoMeetVersion();

}
