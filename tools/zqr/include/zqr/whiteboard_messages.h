// Whiteboard payloads for recordings, written by the whiteboard controller's own message writers,
// so that they are byte for byte what a meeting sends. The controller runs on the drawing
// doubles of its tests (no pixels are drawn), so this part is built with the tests only.
//
// Threading: one writer per thread.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace zqr {

class WhiteboardMessageWriter {
 public:
  // `nodeId` is the writer's own node id in the shape ids it writes.
  explicit WhiteboardMessageWriter(uint64_t nodeId = 1);
  ~WhiteboardMessageWriter();
  WhiteboardMessageWriter(const WhiteboardMessageWriter&) = delete;
  WhiteboardMessageWriter& operator=(const WhiteboardMessageWriter&) = delete;

  // A "draw" message of one shape on the board's current page: `shapeType` in the controller's
  // numbering (for example 2 pen, 3 line, 4 rectangle), points in board coordinates, RGBA line colour.
  std::string draw(uint64_t userId, int32_t shapeType, const std::vector<float>& points,
                   std::array<uint8_t, 4> lineColor = {255, 0, 0, 255}, uint32_t lineWidth = 4);
  // The vision (view) message of the current page or document.
  std::string vision(bool page);
  // The controller's page id that draw messages refer to.
  std::string currentPageId() const;
  // Feeds a message to a controller as a receiving meeting member would: 0 when it was taken.
  int receive(const std::string& text);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace zqr
