// Undo and redo of the local user's edits. An edit has happened when it is recorded; a command
// only knows how to revert it and apply it again through the controller, which redraws the shape
// locally and sends the matching message, so the other participants follow.
//
// Threading: none of these objects takes a lock; the owner calls them from one thread at a time.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <utility>

#include "quira/IQuiraWbController.h"

namespace quira {

class IQuiraWbLocalCommand {
public:
  virtual ~IQuiraWbLocalCommand() = default;
  virtual int redo() = 0;
  virtual int undo() = 0;
  // Only a group takes further updates; every other command ignores them.
  virtual int addUpdate(const shapeId& /*id*/, QzShapeInfo /*oldInfo*/, QzShapeInfo /*newInfo*/) { return 0; }
};
using IQuiraWbLocalCommandPtr = std::shared_ptr<IQuiraWbLocalCommand>;
using IQuiraWbControllerPtr = std::shared_ptr<IQuiraWbController>;

class CQuiraWbCreateCommand final : public IQuiraWbLocalCommand {
public:
  CQuiraWbCreateCommand(IQuiraWbControllerPtr controller, const shapeId& id, QzShapeInfo info);
  int redo() override;
  int undo() override;

private:
  IQuiraWbControllerPtr controller_;
  shapeId id_;
  QzShapeInfo info_;
};

class CQuiraWbUpdateCommand final : public IQuiraWbLocalCommand {
public:
  CQuiraWbUpdateCommand(IQuiraWbControllerPtr controller, const shapeId& id, QzShapeInfo oldInfo,
                        QzShapeInfo newInfo);
  int redo() override;
  int undo() override;

private:
  IQuiraWbControllerPtr controller_;
  shapeId id_;
  QzShapeInfo newInfo_;
  QzShapeInfo oldInfo_;
};

// One user action over several shapes. Entries replay in (node id, sequence) order; a newInfo
// whose mask is 0 stands for a removed shape.
class CQuiraWbGroupCommand final : public IQuiraWbLocalCommand {
public:
  explicit CQuiraWbGroupCommand(IQuiraWbControllerPtr controller);
  int redo() override;
  int undo() override;
  int addUpdate(const shapeId& id, QzShapeInfo oldInfo, QzShapeInfo newInfo) override;
  std::size_t size() const { return updates_.size(); }

private:
  IQuiraWbControllerPtr controller_;
  std::map<shapeId, std::pair<QzShapeInfo, QzShapeInfo>> updates_;
};

// Page commands: what redo and undo send ("addpage" 3, "delpage" 4, "selpage" 5).
class CQuiraWbPageCommand final : public IQuiraWbLocalCommand {
public:
  enum Kind { kAdd, kDel, kSel };
  CQuiraWbPageCommand(IQuiraWbControllerPtr controller, Kind kind, std::int32_t redoPageNum,
                      std::int32_t undoPageNum, std::string pageIdBefore, std::string pageIdAfter);
  int redo() override;
  int undo() override;

private:
  IQuiraWbControllerPtr controller_;
  Kind kind_;
  std::int32_t redoPageNum_;
  std::int32_t undoPageNum_;
  std::string pageIdBefore_;
  std::string pageIdAfter_;
};

class CQuiraWbLocalCommandManager {
public:
  explicit CQuiraWbLocalCommandManager(IQuiraWbControllerPtr controller);
  ~CQuiraWbLocalCommandManager();
  CQuiraWbLocalCommandManager(const CQuiraWbLocalCommandManager&) = delete;
  CQuiraWbLocalCommandManager& operator=(const CQuiraWbLocalCommandManager&) = delete;

  // 0, or -3 when the command cannot be made (nothing changes then).
  int addCreateCommand(const shapeId& id, const QzShapeInfo& info);
  int addUpdateCommand(const shapeId& id, const QzShapeInfo& oldInfo, const QzShapeInfo& newInfo);
  int addAddPageCommand(std::int32_t redoPageNum, std::int32_t undoPageNum, const std::string& before,
                        const std::string& after);
  int addDelPageCommand(std::int32_t redoPageNum, std::int32_t undoPageNum, const std::string& before,
                        const std::string& after);
  int addSelPageCommand(std::int32_t redoPageNum, std::int32_t undoPageNum, const std::string& before,
                        const std::string& after);
  // Records a command made elsewhere; -3 for none.
  int addCommand(IQuiraWbLocalCommandPtr command);

  void beginGroup();
  // -2 without an open group.
  int addUpdateToGroup(const shapeId& id, QzShapeInfo oldInfo, QzShapeInfo newInfo);
  int endGroup();
  int cancelGroup();

  int undo();
  int redo();
  bool canUndo() const { return !undoStack_.empty(); }
  bool canRedo() const { return !redoStack_.empty(); }
  int clearUndo();
  int clearRedo();

private:
  void notify();
  static void release(std::deque<IQuiraWbLocalCommandPtr>& stack);

  IQuiraWbControllerPtr controller_;
  std::deque<IQuiraWbLocalCommandPtr> undoStack_;
  std::deque<IQuiraWbLocalCommandPtr> redoStack_;
  std::shared_ptr<CQuiraWbGroupCommand> openGroup_;
  bool groupHasContent_ = false;
};

}  // namespace quira
