// The three calls of the camera start with effects into the beauty-effect path (its own
// sub-folder, beauty/). Until that path is linked in, no worker exists (only it registers
// Hooks::createBeautyWorker), and the processor is one without a worker: it leaves frames alone.
#pragma once

#include "orvortc/rtc_types.h"

class BeautyEffectWorker;

namespace qevengine {

bool BeautyWorkerIsActive(BeautyEffectWorker* worker);
void BeautyWorkerStart(BeautyEffectWorker* worker, int width, int height);
// A new qevBeautyExternalProcessor over `worker` (may be null); never deleted by the caller's owner.
orvortc::RtcExternalVideoProcessor* CreateBeautyProcessor(BeautyEffectWorker* worker);

}  // namespace qevengine
