// The local history over a real controller (model canvases): what undo and redo send and draw,
// when the controller hears of a new undo/redo state, and how a group merges repeated updates.
#include <gtest/gtest.h>

#include <memory>

#include "ControllerFixture.h"
#include "quira/CQuiraWbLocalCommandManager.h"

namespace quira::test {
namespace {

struct HistoryCallback : RecordingCallback {
  void onLocalHistoryChanged(bool u, bool r) override { states.emplace_back(u, r); }
  std::vector<std::pair<bool, bool>> states;
};

QzShapeInfo rectAt(const std::string& page, float x, std::uint32_t width = 2) {
  QzShapeInfo info;
  info.type = 4;
  info.userId = 11;
  info.pageId = page;
  info.points = {x, 10.f, x + 50.f, 60.f};
  info.lineWidth = width;
  info.visible = true;
  info.mask = kMaskPoints | kMaskStyle | kMaskVisible;
  return info;
}

// A command whose answers the test chooses.
struct ScriptedCommand : IQuiraWbLocalCommand {
  explicit ScriptedCommand(int a) : answer(a) {}
  int redo() override { ++redos; return answer; }
  int undo() override { ++undos; return answer; }
  int answer;
  int redos = 0, undos = 0;
};

class HistoryTest : public ::testing::Test {
protected:
  void SetUp() override {
    ctl = makeController(param, &images, &cb);
    ASSERT_TRUE(ctl);
    ctl->setNID(1);
    ctl->setUserInfo(11, "a");
    shared = IQuiraWbControllerPtr(ctl.get(), [](IQuiraWbController*) {});
    history = std::make_unique<CQuiraWbLocalCommandManager>(shared);
    page = ctl->getCurPageId();
    cb.clearSent();
  }
  void TearDown() override {
    history.reset();
    shared.reset();
    ctl->setCallback(nullptr);
  }
  FakeCanvas* canvas() { return static_cast<FakeCanvas*>(ctl->findCanvas(page).get()); }
  std::size_t sent(const char* cmd) { return cb.sentWith(std::string("\"cmd\":\"") + cmd + "\"").size(); }

  QuiraWbControllerParam param;
  FakeObjectFactory factory;
  TempDir tmp;
  TestImageMgr images{tmp.path() / "cache"};
  HistoryCallback cb;
  ControllerPtr ctl;
  IQuiraWbControllerPtr shared;
  std::unique_ptr<CQuiraWbLocalCommandManager> history;
  std::string page;
};

TEST_F(HistoryTest, CreateUndoRemovesAndRedoDrawsAgain) {
  const shapeId id{1, 7};
  ASSERT_EQ(history->addCreateCommand(id, rectAt(page, 5)), 0);
  EXPECT_EQ(cb.states, (std::vector<std::pair<bool, bool>>{{true, false}}));
  EXPECT_EQ(sent("draw"), 0u) << "recording runs nothing";

  history->undo();
  const auto clears = cb.sentWith("\"cmd\":\"clear\"");
  ASSERT_EQ(clears.size(), 1u);
  EXPECT_NE(clears[0].text.find(page), std::string::npos);
  EXPECT_EQ(canvas()->shape(id), nullptr);

  history->redo();
  EXPECT_EQ(sent("draw"), 1u);
  ASSERT_NE(canvas()->shape(id), nullptr);
  EXPECT_EQ(cb.states, (std::vector<std::pair<bool, bool>>{{true, false}, {false, true}, {true, false}}));
}

TEST_F(HistoryTest, StacksMoveInOrderAndRecordingDropsRedo) {
  const shapeId a{1, 1}, b{1, 2}, c{1, 3};
  history->addCreateCommand(a, rectAt(page, 0));
  history->addUpdateCommand(b, rectAt(page, 0), rectAt(page, 100));
  history->undo();  // b
  history->undo();  // a
  EXPECT_FALSE(history->canUndo());
  history->redo();  // a comes back first
  ASSERT_NE(canvas()->shape(a), nullptr);
  EXPECT_EQ(canvas()->shape(b)->info().points.at(0), 0.f) << "b's redo is still waiting";
  history->addCreateCommand(c, rectAt(page, 3));
  EXPECT_FALSE(history->canRedo()) << "recording after an undo drops the undone update";
  EXPECT_EQ(cb.states.back(), std::make_pair(true, false));
  history->undo();
  history->undo();
  history->undo();  // nothing left: no notice
  EXPECT_EQ(cb.states.size(), 8u);
  EXPECT_EQ(cb.states.back(), std::make_pair(false, true));
}

TEST_F(HistoryTest, UpdateAppliesOldAndNewRecords) {
  const shapeId id{1, 4};
  history->addUpdateCommand(id, rectAt(page, 10, 2), rectAt(page, 200, 9));
  history->undo();
  ASSERT_NE(canvas()->shape(id), nullptr);
  EXPECT_EQ(canvas()->lastInfo.points.at(0), 10.f);
  history->redo();
  EXPECT_EQ(canvas()->lastInfo.points.at(0), 200.f);
  EXPECT_EQ(canvas()->lastInfo.lineWidth, 9u);
  EXPECT_EQ(sent("draw"), 2u);
}

TEST_F(HistoryTest, GroupRules) {
  EXPECT_EQ(history->addUpdateToGroup({1, 1}, rectAt(page, 0), rectAt(page, 1)), -2) << "no open group";
  history->beginGroup();
  EXPECT_EQ(history->endGroup(), 0);
  EXPECT_FALSE(history->canUndo()) << "an empty group records nothing";
  EXPECT_TRUE(cb.states.empty());

  // Two updates of one shape: later style and position forward, the first position backward,
  // the style between the two backward.
  history->beginGroup();
  history->addUpdateToGroup({1, 9}, rectAt(page, 10, 1), rectAt(page, 20, 2));
  history->addUpdateToGroup({1, 9}, rectAt(page, 20, 2), rectAt(page, 30, 3));
  history->addUpdateToGroup({1, 2}, rectAt(page, 0, 1), rectAt(page, 5, 1));
  history->endGroup();
  EXPECT_EQ(cb.states, (std::vector<std::pair<bool, bool>>{{true, false}}));
  EXPECT_EQ(history->addUpdateToGroup({1, 9}, rectAt(page, 0), rectAt(page, 1)), -2)
      << "a committed group is closed";

  cb.clearSent();
  history->undo();
  const auto undone = cb.sentWith("\"cmd\":\"draw\"");
  ASSERT_EQ(undone.size(), 2u);
  EXPECT_NE(undone[0].text.find("\"objSeq\":2"), std::string::npos) << "map order: (1,2) before (1,9)";
  EXPECT_EQ(canvas()->lastInfo.points.at(0), 10.f);
  EXPECT_EQ(canvas()->lastInfo.lineWidth, 2u);
  history->redo();
  EXPECT_EQ(canvas()->lastInfo.points.at(0), 30.f);
  EXPECT_EQ(canvas()->lastInfo.lineWidth, 3u);
}

TEST_F(HistoryTest, GroupDeletionAndCancel) {
  const shapeId id{1, 5};
  canvas()->drawShapeObj(id, 11, rectAt(page, 40));
  history->beginGroup();
  QzShapeInfo removed;  // mask 0: the shape was removed in the action
  history->addUpdateToGroup(id, rectAt(page, 40), removed);
  history->endGroup();
  history->undo();
  EXPECT_NE(canvas()->shape(id), nullptr);
  history->redo();
  EXPECT_EQ(canvas()->shape(id), nullptr);
  EXPECT_EQ(sent("clear"), 1u);

  // Cancel reverts a filled group and records nothing.
  const auto statesBefore = cb.states.size();
  history->beginGroup();
  history->addUpdateToGroup({1, 6}, rectAt(page, 1), rectAt(page, 99));
  history->cancelGroup();
  ASSERT_NE(canvas()->shape({1, 6}), nullptr);
  EXPECT_EQ(canvas()->lastInfo.points.at(0), 1.f);
  EXPECT_EQ(cb.states.size(), statesBefore);
  EXPECT_TRUE(history->canUndo());
  EXPECT_FALSE(history->canRedo()) << "cancel records nothing";
}

TEST_F(HistoryTest, CommandsMoveOnlyWhenTheyAnsweredZero) {
  auto good = std::make_shared<ScriptedCommand>(0);
  auto bad = std::make_shared<ScriptedCommand>(-1);
  history->addCommand(good);
  history->addCommand(bad);
  EXPECT_EQ(history->addCommand(nullptr), -3);
  EXPECT_EQ(history->undo(), 0);
  EXPECT_EQ(bad->undos, 1);
  EXPECT_FALSE(history->canRedo()) << "a failed undo leaves the history";
  EXPECT_EQ(cb.states.back(), std::make_pair(true, false));
  history->undo();
  history->redo();
  EXPECT_EQ(good->redos, 1);
  EXPECT_TRUE(history->canUndo());

  history->clearUndo();
  history->clearRedo();
  EXPECT_FALSE(history->canUndo());
  EXPECT_EQ(cb.states.back(), std::make_pair(true, false)) << "clearing tells nobody";
}

TEST_F(HistoryTest, PageCommandsSendBareActions) {
  history->addAddPageCommand(2, 1, "p1", "p2");
  history->addSelPageCommand(3, 1, "p1", "p3");
  history->undo();
  history->undo();
  history->redo();
  const auto ctrl = cb.sentWith("\"cmd\":\"wbctrl\"");
  ASSERT_EQ(ctrl.size(), 3u);
  EXPECT_NE(ctrl[0].text.find("selpage"), std::string::npos);
  EXPECT_NE(ctrl[0].text.find("\"p1\""), std::string::npos);
  EXPECT_NE(ctrl[1].text.find("delpage"), std::string::npos);
  EXPECT_NE(ctrl[1].text.find("\"p2\""), std::string::npos);
  EXPECT_NE(ctrl[2].text.find("addpage"), std::string::npos);
  for (const auto& m : ctrl) EXPECT_EQ(m.text.find("\"recAct\":true"), std::string::npos) << m.text;
}

}  // namespace
}  // namespace quira::test
