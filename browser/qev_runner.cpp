#include "browser/qev_runner.h"

#include "browser/scheme_test.h"

namespace client::qev_runner {

void RegisterSchemes() { scheme_test::RegisterLocalSchemeHandlers(); }

}  // namespace client::qev_runner
