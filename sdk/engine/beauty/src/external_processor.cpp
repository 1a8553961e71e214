#include "qevbeauty/external_processor.h"

#include "qevbeauty/beauty_effect_worker.h"

int qevBeautyExternalProcessor::process(uint8_t* data, int length,
                                        const orvortc::VideoFrameDesc* desc) {
  if (!worker_ || !desc) return 0;
  worker_->resize(desc->width, desc->height);
  worker_->processFrame(data, length);
  return 0;
}
