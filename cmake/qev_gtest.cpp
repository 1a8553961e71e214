// The shared GoogleTest library: GoogleTest and GoogleMock, linked whole, and the report of every
// test process of a ./test.sh run.
//
// ctest counts a program whose cases skipped as passed, so ./test.sh lists the skipped cases from
// GoogleTest's XML reports. With QEV_TEST_REPORTS naming a folder, each process that loads this
// library writes its report there as <program>-<pid>.xml: several processes of one program run at
// once (its suites, a case run again in a child), and GoogleTest's own choice of a free name is
// made at start and written at the end, so two of them could take the same name.
#include <errno.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace {

// Before GoogleTest's flags, which are read from the environment by initialisers of this same
// library: a constructor with a priority runs ahead of those.
__attribute__((constructor(101))) void qevTestReportPerProcess() {
  const char* folder = std::getenv("QEV_TEST_REPORTS");
  if (folder == nullptr || *folder == '\0') return;
  const std::string output =
      std::string("xml:") + folder + "/" + program_invocation_short_name + "-" + std::to_string(getpid()) + ".xml";
  setenv("GTEST_OUTPUT", output.c_str(), 1);
}

}  // namespace
