#include "beauty_glue.h"

namespace qevengine {
namespace {

// qevBeautyExternalProcessor's behaviour without a worker: answers 0 and leaves every frame as it
// is. The beauty path replaces it with the real processor.
class ProcessorWithoutWorker final : public orvortc::RtcExternalVideoProcessor {
 public:
  int onProcessSetup(int32_t, int32_t) override { return 0; }
  int process(uint8_t*, int, const orvortc::VideoFrameDesc*) override { return 0; }
};

}  // namespace

bool BeautyWorkerIsActive(BeautyEffectWorker*) { return false; }
void BeautyWorkerStart(BeautyEffectWorker*, int, int) {}
orvortc::RtcExternalVideoProcessor* CreateBeautyProcessor(BeautyEffectWorker*) { return new ProcessorWithoutWorker(); }

}  // namespace qevengine
