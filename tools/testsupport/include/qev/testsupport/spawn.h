// Helper programs of the tests, started with their standard input and output on pipes.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace qev::testsupport {

struct PipedChild {
  pid_t pid = -1;
  int toChild = -1;    // the program's standard input
  int fromChild = -1;  // the program's standard output
};

// Starts argv[0] with argv; the caller's ends of the pipes are close-on-exec. Spawned, not forked:
// a fork of a large, sanitized test program copies its page tables, and every page it writes
// afterwards faults. False (and nothing open) when the program did not start, with errno saying why.
bool spawnPiped(const std::vector<std::string>& argv, PipedChild& child);

}  // namespace qev::testsupport
