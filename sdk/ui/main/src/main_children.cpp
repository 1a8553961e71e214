#include "qevmain/main_children.h"

#include <array>

namespace qev::mainui {

namespace {
std::array<ChildCreator, size_t(ChildKind::kCount)>& Creators() {
  static std::array<ChildCreator, size_t(ChildKind::kCount)> creators;
  return creators;
}
}  // namespace

void SetChildCreator(ChildKind kind, ChildCreator creator) { Creators()[size_t(kind)] = std::move(creator); }

void ClearChildCreators() {
  for (auto& c : Creators()) c = nullptr;
  SetPresentationWatcherCreator(nullptr);
}

namespace {
std::function<HWND()>& WhiteboardGetter() {
  static std::function<HWND()> getter;
  return getter;
}
}  // namespace

void SetWhiteboardWindowGetter(std::function<HWND()> getter) { WhiteboardGetter() = std::move(getter); }

HWND GetWhiteboardWindow() {
  auto& g = WhiteboardGetter();
  return g ? g() : nullptr;
}

namespace {
std::function<qevPresentationWatcherApi*(qevMeetingMainWidget*)>& WatcherCreator() {
  static std::function<qevPresentationWatcherApi*(qevMeetingMainWidget*)> creator;
  return creator;
}
}  // namespace

void SetPresentationWatcherCreator(std::function<qevPresentationWatcherApi*(qevMeetingMainWidget*)> creator) {
  WatcherCreator() = std::move(creator);
}

qevPresentationWatcherApi* CreatePresentationWatcher(qevMeetingMainWidget* main) {
  auto& c = WatcherCreator();
  return c ? c(main) : nullptr;
}

qevMainChild* CreateChild(ChildKind kind, const ChildContext& ctx) {
  auto& c = Creators()[size_t(kind)];
  return c ? c(ctx) : nullptr;
}

}  // namespace qev::mainui
