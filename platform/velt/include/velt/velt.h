// The window-capture library that the capture host binds at run time ("velt.dll", else
// "OrvoVelt.dll", beside the program): six C exports and a capture object used through its
// virtual operations, in this slot order. The object is destroyed only through release.
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>

namespace velt {

// What capture fills: the host's picture record as the library sees it, plain layouts in the
// host's order. The record's buffer owns at most one block, the host's reference-counted block
// (its virtual operations: destructor, data, begin, size, addRef, release); a block lives until
// its last release, whichever side made it.
class Block;

struct PictureFormat {
  int32_t type;  // 4: BGRA, one plane
  int32_t width;
  int32_t height;
  int32_t stride[4];
  int32_t offset[4];
};

struct PictureBuffer {
  uint32_t chainNode;
  uint8_t* begin;
  uint8_t* end;
  uint8_t* readPos;
  uint8_t* writePos;
  bool ownsChain;
  Block* shared;  // null: memory the host keeps
  PictureBuffer* prev;
  PictureBuffer* next;
};

struct Picture {
  PictureFormat format;
  PictureBuffer buffer;
};

class Capture {
 public:
  virtual bool init(int mode) = 0;                    // 0
  virtual bool startWindow(HWND window) = 0;          // 1
  virtual bool startMonitor(int32_t displayId) = 0;   // 2: the monitor handle's value
  virtual bool capture(Picture* picture) = 0;         // 3: the latest picture, BGRA rows bottom-up
  virtual void setMaxSize(int width, int height) = 0; // 4
  virtual void setSourceRect(RECT rect) = 0;          // 5
  virtual void setInvertColors(bool on) = 0;          // 6
  virtual void setUseDxgiAdapter(bool on) = 0;        // 7
  virtual void stop() = 0;                            // 8
  virtual bool isCapturing() = 0;                     // 9
  virtual bool setCursorEnabled(bool on) = 0;         // 10
  virtual void unused() = 0;                          // 11
  virtual void release() = 0;                         // 12

 protected:
  ~Capture() = default;
};

using LogFunc = void (*)(int level, const char* text, size_t length);

using CreateFn = Capture* (*)();
using BoolFn = bool (*)();
using CapturableFn = bool (*)(HWND);
using LogFuncFn = void (*)(LogFunc);

// The stand-in's own test export (not part of the library's interface): switches and the record
// of calls. Keys: "supported" (-1 follows the display, 0, 1), "border" (0/1), "fail_startMonitor",
// "fail_startWindow", "fail_setCursorEnabled" (the next n calls fail; -1 every call), "deny"
// (a window handle that wgc_capturable refuses), "disconnect" (closes the library's X connection,
// before a test ends its server), "reset" (every switch back, the record emptied).
using TestSetFn = void (*)(const char* key, long long value);
// Copies the calls recorded since the last take, one per line, and forgets them; answers the
// length of the whole text (copied only when it fits with its terminating zero).
using TestTakeCallsFn = size_t (*)(char* buffer, size_t size);
// Queues a log line for the library's log thread; flush returns once every queued line has
// reached the callback.
using TestLogFn = void (*)(int level, const char* text);
using TestFlushFn = void (*)();

}  // namespace velt
