// OrvoTranscoder: one dialog that turns a meeting recording into an MP4 file; with a path on the
// command line the job starts at once and the program ends with it.
#include <string>

#include "transc/main_dlg.h"

int main(int argc, char** argv) {
  // The command-line text after the program name, as one string.
  std::string commandLine;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) commandLine += ' ';
    commandLine += argv[i];
  }
  return transcoderMain(commandLine, SW_SHOW);
}
