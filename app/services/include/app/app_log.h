// The application's log ("<program folder>log/meeting/meeting_<time>.log") and the clean-up of
// old logs and dumps at start.
//
// Threading: InitLogging on the main thread at start; records from any thread;
// DeleteExpiredLogFiles on a thread of its own.
#pragma once

class ClientAppConfig;

namespace client {

// Rolling file of 6,000,000 bytes x 3 (".1", ".2"), byte-order mark, CR LF, lines up to the
// "logLevel" of the configuration; -1 (missing) or 0 writes nothing and creates no file.
void InitLogging();
void InitLogging(ClientAppConfig& config);

// Copies the current log file beside itself as "<name>_backup.log"; logging goes on. 0 or -1.
int BackupLog();

// Deletes, in the folder itself only (no descent, no link followed):
//   <local app data>/Temp/orvo_logs  "OrvoMeet*.log"  changed on or before the local date 7 days ago
//   <log>/meeting                     "*.log"          the same age
//   <log>/qevsdk                      "*.log"          the same age
//   <log>                             "*.dmp"          the same age
//   <log>                             "OrvoMeet*"      any age
// where <log> is the program folder's "log". Returns the number of files deleted.
int DeleteExpiredLogFiles();

}  // namespace client
