// Test API of the effect stand-in: the call log and programmed results.
#pragma once

#include <string>
#include <vector>

#pragma GCC visibility push(default)

namespace bef_testing {

// One library call: the function's name and its arguments as text. A handle is written as the
// number the library gave it at creation ("1", "2", ...; "0" for null, "?" for an unknown one);
// doubles keep full precision.
struct Call {
  std::string function;
  std::vector<std::string> args;
};

std::vector<Call> Calls();
void ClearCalls();
// The next call of `function` records itself and returns `result` without doing its work.
void SetNextResult(const std::string& function, int result);
// Forgets the entry points handed to the loaders (a later draw fails until they are handed again).
void ForgetLoaders();
int LiveHandles();
int Draws();  // texture draws actually made

}  // namespace bef_testing

#pragma GCC visibility pop
