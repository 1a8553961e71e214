// The meeting application: a later start hands its meeting link to the running instance and ends.
#include "app/run_main.h"
#include "app/single_instance.h"
#include "browser_shell.h"
#include "sdk_link.h"

int main() {
  client::ConnectMeetingSdk();
  client::SetBrowserShellFactory(&client::MakeBrowserShell);
  return client::SingleInstanceEntry(nullptr, GetCommandLineW(), SW_SHOWNORMAL, &client::RunMain);
}
