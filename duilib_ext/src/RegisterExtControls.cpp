#include "UIlibExt.h"

#include <mutex>

namespace DuiLib {

namespace {
template <typename T>
CControlUI* Make() {
  return new T();
}
}  // namespace

void RegisterExtControls() {
  static std::once_flag once;
  std::call_once(once, [] {
    CDialogBuilder::RegisterControl(_T("Loading"), &Make<CLoadingUI>);
    CDialogBuilder::RegisterControl(_T("CircleProgress"), &Make<CCircleProgressUI>);
    CDialogBuilder::RegisterControl(_T("TipEdit"), &Make<CTipEditUI>);
    CDialogBuilder::RegisterControl(_T("AnimationPane"), &Make<CAnimationPaneUI>);
  });
}

namespace {
// Registers the tags when the library is linked, before any layout is built.
const bool kRegistered = (RegisterExtControls(), true);
}  // namespace

}  // namespace DuiLib

// Referenced by the link options of this library so that linking it always keeps this file.
extern "C" {
int qev_duilib_ext_anchor = 0;
}
