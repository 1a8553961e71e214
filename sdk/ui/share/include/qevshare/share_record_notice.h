// The notice that cloud recording is restricted for the local user, shown from the sharer's toolbar.
// The notice stays open after the toolbar that showed it is gone, so this library keeps it: one
// notice at a time (a new one destroys the one before) and none once the meeting window that owns
// it is destroyed.
//
// Threading: UI thread only.
#pragma once

#include <windows.h>

class qevMeetingMessageWidget;

namespace qev::share {

// Takes `notice` (created, or about to be) and destroys and deletes the one kept before. The
// holder lets go of it when `meetingWindow` is destroyed; null: only the next notice replaces it.
void KeepRecordLimitNotice(qevMeetingMessageWidget* notice, HWND meetingWindow);
// The notice kept, null when none.
qevMeetingMessageWidget* GetRecordLimitNotice();
// Destroys and deletes the notice kept.
void ClearRecordLimitNotice();

}  // namespace qev::share
