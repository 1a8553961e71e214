#include "sdk_link.h"

#include "app/crash_report.h"
#include "qevsdk/qev_sdk.h"

void client::ConnectMeetingSdk() { SetCrashStatsEvent(&::SetStatsEvent); }
