// The meeting application: a later start hands its meeting link to the running instance and ends.
#include <cstdio>
#include <cstring>

#include "app/run_main.h"
#include "app/single_instance.h"
#include "browser_shell.h"
#include "sdk_link.h"

int main(int argc, char** argv) {
  if (argc > 1 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0))
    return std::fputs("usage: BriskoMeeting [halvora2.0://LINK]\n"
                      "  Starts the meeting application; a start while one runs hands LINK to it\n"
                      "  and ends.\n",
                      stdout) < 0;
  client::ConnectMeetingSdk();
  client::SetBrowserShellFactory(&client::MakeBrowserShell);
  return client::SingleInstanceEntry(nullptr, GetCommandLineW(), SW_SHOWNORMAL, &client::RunMain);
}
