// The tile window of every video frame: binds one member, subscribes that member's camera (or a
// member's screen share) through the engine wrapper into a child render window of class
// "video_render_wnd", and reports mouse movement (132100, sync) and double clicks (132118, queued).
//
// Threading: UI thread only.
#pragma once

#include <qevframe/base_wnd.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

// The frame-copy sink of own-render mode, made by the API layer (none registered: no sink).
class qevTileRenderSink {
 public:
  virtual ~qevTileRenderSink() = default;
  virtual void ResizeRender(int width, int height) = 0;
  virtual void ShowRender(bool show) = 0;
  virtual void* RenderTarget() = 0;  // what the engine wrapper is handed
};
using TileRenderSinkFactory = std::function<std::unique_ptr<qevTileRenderSink>(int index, HWND view)>;
void SetTileRenderSinkFactory(TileRenderSinkFactory factory);

namespace qev::gallery {
// Queues `id` with a copy of `userId` owned by the sender (valid until delivery), so a receiver
// reads the member that was clicked even when the tile has been rebound or destroyed since.
void PostQueuedUserId(int id, uint64_t userId, intptr_t value, int delayMs);
}  // namespace qev::gallery

class qevParticipateVideoView : public qevBaseWnd {
 public:
  explicit qevParticipateVideoView(int index);
  ~qevParticipateVideoView() override;

  void SetRenderMode(int mode) { m_renderMode = mode; }
  int GetRenderMode() const { return m_renderMode; }
  void SetDoubleClickEnabled(bool enabled) { m_bDoubleClick = enabled; }
  void SetViewPos(int x, int y, int width, int height);
  void ShowView(bool show);
  void SetUserId(uint64_t userId);
  uint64_t GetUserId() const { return m_userId; }
  bool GetUsed() const { return m_bUsed; }
  bool IsSharing() const { return m_bSharing; }
  void SubscribeVideo(uint64_t userId, int profile, bool bForce);
  void SubscribeVideo(uint64_t userId, int streamId, int profile, bool bForce);
  void ReSubscribeVideo(uint64_t userId, int streamId, int profile, bool bForce);
  void SubscribeSharing(uint64_t userId);
  void UnsubscribeVideo(const std::string& caller);
  void* GetRenderTarget() const;
  void CreateRenderWindow();
  void DestroyRenderWindow();
  void CreateRtcRenderSink();
  void DeleteRtcRenderSink();

  int GetIndex() const { return m_iIndex; }
  int GetStreamId() const { return m_streamId; }
  int GetProfile() const { return m_profile; }
  HWND GetRenderWnd() const { return m_hRenderWnd; }
  const std::string& GetUserName() const { return m_userName; }
  DuiLib::CLabelUI* GetNameLabel() const { return m_pNameLabel; }
  DuiLib::CControlUI* GetVideoLayout() const { return m_pVideoLayout; }
  RECT GetViewRect() const { return {m_x, m_y, m_x + m_width, m_y + m_height}; }

  LRESULT HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) override;
  void Notify(DuiLib::TNotifyUI& msg) override;

 protected:
  virtual void InitWindow();

  DuiLib::CLabelUI* m_pNameLabel = nullptr;
  DuiLib::CControlUI* m_pVideoLayout = nullptr;
  int32_t m_iIndex = 0;
  uint64_t m_userId = 0;
  int32_t m_streamId = -1;
  std::unique_ptr<qevTileRenderSink> m_qevRtcRenderSink;
  std::string m_userName;
  bool m_bDoubleClick = false;
  bool m_bUsed = false;
  bool m_bSharing = false;
  int32_t m_profile = 5;
  HWND m_hRenderWnd = nullptr;
  int32_t m_renderMode = 1;
  int32_t m_x = 0, m_y = 0, m_width = 0, m_height = 0;
};
