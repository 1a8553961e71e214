#include "board.h"

#include <orvortc/orvo_whiteboard.h>
#include <qevsdk/orvo_meet_engine.h>
#include <qevtiles/whiteboard_tools.h>


namespace qev::whiteboard {

orvortc::RtcWhiteboard* Board() {
  OrvoMeetEngine* engine = OrvoMeetEngine::GetInstance();
  orvortc::OrvoWhiteboard* facade = engine ? engine->GetWhiteboard() : nullptr;
  return facade ? facade->getRtcWhiteboard() : nullptr;
}

orvortc::WhiteboardColor BoardColor(uint32_t argb) {
  const WhiteboardColor c = ArgbToWhiteboardColor(argb);
  return orvortc::WhiteboardColor{c.red, c.green, c.blue, c.alpha};
}

}  // namespace qev::whiteboard
