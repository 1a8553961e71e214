// Console signals of the host programs: SIGINT and SIGTERM are taken on a thread of their own,
// never inside a signal handler, so the handler may lock and log like any other code.
#pragma once

namespace jix {

// Blocks SIGINT and SIGTERM in the calling thread, and so in every thread it starts afterwards,
// then starts a detached thread that calls `onSignal` with each one as it arrives. Call it from
// main before any other thread is started; `onSignal` runs on that thread for the process's life.
void startSignalThread(void (*onSignal)(int sig));

}  // namespace jix
