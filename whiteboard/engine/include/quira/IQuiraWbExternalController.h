// The local drawing controller as the engine uses it (one per engine). Its implementation belongs
// to the overlay and editing side (overlay/controller); the engine makes it through its factory
// table (QuiraWbEngineFactories.h), and runs without one when that entry is null or fails.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace voz {
class EventLoop;
}

namespace quira {

class IQuiraWbController;

class IQuiraWbExternalController {
public:
  virtual ~IQuiraWbExternalController() = default;
  // The engine's loop and the whiteboard controller; 0 on success.
  virtual int initialize(voz::EventLoop* loop, const std::shared_ptr<IQuiraWbController>& controller) = 0;
  // Called once when the engine is destroyed, on its worker (after the tasks posted so far) while
  // the loop still runs, or on the destroying thread when the worker never ran. The loop must not be
  // used from then on: later calls run on their caller's thread.
  virtual void release() = 0;
  // Every 5 seconds while the engine is joined.
  virtual void onTick() = 0;
  virtual void setWhiteboardId(const std::string& /*id*/) {}
  virtual void setCursorPosSync(bool on) = 0;
  // Drawing actions so far (the statistics line's actionCnt).
  virtual std::uint32_t getModifyCount() = 0;
  // Reads and writes both flags: undo and redo availability.
  virtual void getUndoRedoState(bool& canUndo, bool& canRedo) = 0;
};

}  // namespace quira
