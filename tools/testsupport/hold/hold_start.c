// Preloaded (LD_PRELOAD) by a test into the processes of a program it runs, to hold one of them at
// its start: the process whose command line has an argument beginning with QEV_HOLD_ARGUMENT
// writes its process id to QEV_HOLD_FILE, then waits, before its main, until a signal ends it.
// Every other process goes on untouched. The test knows then that whatever waits for the held
// process (its parent, the rest of the run) is still running, however loaded the machine.
//
// Built without the sanitizers: it is loaded into programs that are not (the shell, perl).
#include <fcntl.h>
#include <stdbool.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

// Whether an argument after the program's name begins with `prefix`.
static bool CommandLineHas(const char* prefix) {
  int fd = open("/proc/self/cmdline", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  static char line[65536];
  size_t n = 0;
  for (ssize_t got; n < sizeof line - 1 && (got = read(fd, line + n, sizeof line - 1 - n)) > 0;) n += (size_t)got;
  close(fd);
  line[n] = '\0';
  const size_t want = strlen(prefix);
  size_t at = strlen(line) + 1;  // past the program's name
  for (; at < n; at += strlen(line + at) + 1)
    if (strncmp(line + at, prefix, want) == 0) return true;
  return false;
}

__attribute__((constructor)) static void HoldAtStart(void) {
  const char* prefix = getenv("QEV_HOLD_ARGUMENT");
  const char* file = getenv("QEV_HOLD_FILE");
  if (!prefix || !*prefix || !file || !*file || !CommandLineHas(prefix)) return;
  // Whole or not at all: the test reads the file as soon as it is there.
  char temp[4096];
  snprintf(temp, sizeof temp, "%s.%d", file, (int)getpid());
  int fd = open(temp, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return;
  char pid[32];
  int len = snprintf(pid, sizeof pid, "%d\n", (int)getpid());
  bool written = write(fd, pid, (size_t)len) == len;
  close(fd);
  if (!written || rename(temp, file) != 0) {
    unlink(temp);
    return;
  }
  for (;;) pause();
}
