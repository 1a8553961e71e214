// Test API of the shell launcher: an observer told of every launch (the recorder's too), on the
// launching thread after the program was started, with the started process id (0: none of ours).
#pragma once

#include <windows.h>

#include <functional>
#include <string>

#pragma GCC visibility push(default)

namespace shell_test {

using LaunchObserver = std::function<void(const std::string& utf8File, DWORD processId)>;
// Empty removes the observer.
void setLaunchObserver(LaunchObserver observer);

}  // namespace shell_test

#pragma GCC visibility pop
