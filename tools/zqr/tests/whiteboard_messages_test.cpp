#include "zqr/whiteboard_messages.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <nlohmann/json.hpp>

#include "transc/annotation_id.h"
#include "transc/recording_file.h"
#include "zqr/scenario.h"

namespace {

TEST(WhiteboardMessagesTest, BlocksCarryTheControllersOwnMessagesThatAnotherControllerTakes) {
  zqr::WhiteboardMessageWriter writer(7);
  const std::string draw = writer.draw(1001, 4, {10.f, 20.f, 200.f, 120.f});  // 4: rectangle
  ASSERT_FALSE(draw.empty());
  const auto msg = nlohmann::json::parse(draw);
  EXPECT_EQ(msg.at("cmd"), "draw");
  EXPECT_EQ(msg.at("userId"), "1001");
  EXPECT_EQ(msg.at("nodeId"), "7");
  EXPECT_EQ(msg.at("pageId"), writer.currentPageId());
  EXPECT_EQ(msg.at("object").at("shape"), "rect");
  const std::string vision = writer.vision(true);
  ASSERT_FALSE(vision.empty());
  EXPECT_EQ(nlohmann::json::parse(vision).at("cmd"), "resource");

  const std::string dir = testing::TempDir() + "/zqr_wb_" + std::to_string(getpid());
  std::filesystem::create_directories(dir);
  zqr::Scenario sc;
  const std::string board = makeAnnotationId(1001, 0, true);
  sc.whiteboard.push_back({100, board, 0, 1, draw});
  sc.whiteboard.push_back({200, board, 1, 0, vision});
  const std::string path = dir + "/wb.zqr";
  ASSERT_TRUE(zqr::writeScenario(sc, path));

  orvortc::RecordingInputFile in;
  ASSERT_TRUE(in.open(path, std::ios::binary));
  in.fileSize = static_cast<uint64_t>(in.measureSize());
  orvortc::RecordingFileHeader h;
  ASSERT_TRUE(in.readHeader(h));
  orvortc::RecordingBlock b;
  zqr::WhiteboardMessageWriter receiver(8);
  for (const std::string* text : {&draw, &vision}) {
    ASSERT_TRUE(in.readBlock(b));
    ASSERT_EQ(b.boardIdLength, board.size());
    EXPECT_EQ(std::string(b.payload.begin(), b.payload.begin() + static_cast<long>(board.size())), board);
    const std::string body(b.payload.begin() + static_cast<long>(board.size()), b.payload.end());
    EXPECT_EQ(body, *text);
    EXPECT_EQ(b.visionFlag, text == &vision ? 1 : 0);
  }
  EXPECT_EQ(receiver.receive(draw), 0);
  std::filesystem::remove_all(dir);
}

}  // namespace
