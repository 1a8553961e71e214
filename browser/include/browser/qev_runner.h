#pragma once

namespace client::qev_runner {

// The application's scheme handlers, once at start-up after the runtime was initialised.
void RegisterSchemes();

}  // namespace client::qev_runner
