// Views and renders, view geometry, filter windows, frame pulls, and vision sharing.
#include "quira/CQuiraWbEngineImpl.h"
#include "quira/QuiraLogWriter.h"

namespace quira {

void CQuiraWbEngineImpl::destroyRender(IQuiraWbRender* render) {
  if (!render) return;
  if (m_factories.destroyRender) {
    m_factories.destroyRender(&render);
  } else {
    delete render;
  }
}

int CQuiraWbEngineImpl::addWhiteBoardView(HWND window) {
  std::lock_guard<std::mutex> lock(m_renderMutex);
  if (HWND current = m_renderContainer.load()) {
    QUIRA_LOG(1, "CQuiraWbEngineImpl::addWhiteBoardView failed. already added view " << current << ", this = " << this);
    return -2;
  }
  m_renderContainer = window;
  QUIRA_LOG(3, "CQuiraWbEngineImpl::addWhiteBoardView window " << window << ", this = " << this);
  if (shouldPost()) {
    m_loop.post([this] {
      std::lock_guard<std::mutex> l(m_renderMutex);
      createWhiteboardRender();
    });
    return 0;
  }
  return createWhiteboardRender();
}

int CQuiraWbEngineImpl::createWhiteboardRender() {
  HWND container = m_renderContainer.load();
  QUIRA_LOG(3, "CQuiraWbEngineImpl::createWhiteboardRender window " << container << ", this = " << this);
  IQuiraWbRender* render =
      m_factories.createRender ? m_factories.createRender(container, m_param.opaque != 0, this) : nullptr;
  if (!render) {
    QUIRA_LOG(1, "CQuiraWbEngineImpl::createWhiteboardRender create render fail" << ", this = " << this);
    return -3;
  }
  destroyRender(m_render.exchange(render));
  QUIRA_LOG(3, "CQuiraWbEngineImpl::createWhiteboardRender OK. window = " << container << ", render = " << render
                                                                          << ", this = " << this);
  render->setWhiteboardId(m_wbId);
  render->setController(m_controller);
  render->setExternalController(m_externalController);
  render->setUIResponse(m_uiResponse);
  render->setCursorPosSync(m_cursorPosSync);
  render->setUIEventForward(m_uiEventForward);
  if (m_initVisionSize[0] && m_initVisionSize[1]) {
    render->setInitVision(static_cast<int>(m_initVisionSize[0]), static_cast<int>(m_initVisionSize[1]));
  }
  if (m_controller) m_controller->setRenderContainer(container);
  if (!m_started.load() && m_controller && m_state.load() == 2) {
    m_controller->sendWhiteBoardCtrlInfo(1, "", static_cast<std::uint32_t>(-1));
    m_controller->resendContent("");
    m_started = true;
  }
  return 0;
}

int CQuiraWbEngineImpl::removeWhiteBoardView(HWND window) {
  std::lock_guard<std::mutex> lock(m_renderMutex);
  if (window != m_renderContainer.load()) {
    QUIRA_LOG(1, "CQuiraWbEngineImpl::removeWhiteBoardView invalid window " << window << ", this = " << this);
    return -2;
  }
  if (m_controller) m_controller->setRenderContainer(nullptr);
  m_renderContainer = nullptr;
  QUIRA_LOG(3, "CQuiraWbEngineImpl::removeWhiteBoardView window " << window << ", this = " << this);
  m_webPageTimer->cancel();
  if (shouldPost()) {
    m_loop.post([this, window] { releaseWhiteBoardRender(window); });
  } else {
    destroyRender(m_render.exchange(nullptr));
  }
  return 0;
}

void CQuiraWbEngineImpl::releaseWhiteBoardRender(HWND window) {
  destroyRender(m_render.exchange(nullptr));
  QUIRA_LOG(3, "CQuiraWbEngineImpl::releaseWhiteBoardRender OK. window " << window << ", this = " << this);
}

int CQuiraWbEngineImpl::createExternalRender() {
  IQuiraWbExternalRender* render =
      m_factories.createExternalRender ? m_factories.createExternalRender(nullptr) : nullptr;
  if (!render) return -3;
  std::unique_ptr<IQuiraWbExternalRender> previous = std::move(m_externalRender);
  m_externalRender.reset(render);
  previous.reset();
  render->setWhiteboardId(m_wbId);
  render->setController(m_controller);
  render->setWhiteboardViewSize(1280, 720);
  bool opaque = m_param.opaque != 0;
  if (m_controller) {
    const int kind = m_controller->getCurDocType();
    if (kind == 1 || kind == 3 || kind == 4 || kind == 5) opaque = false;
  }
  if (IQuiraWbRender* r = m_render.load()) r->setOpaque(opaque);
  render->setOpaque(opaque);
  return 0;
}

int CQuiraWbEngineImpl::releaseExternalRender() {
  m_externalRender.reset();
  return 0;
}

int CQuiraWbEngineImpl::setWhiteboardViewSize(QzSize size) {
  if (!m_controller) {
    QUIRA_LOG(1, "CQuiraWbEngineImpl::setWhiteboardViewSize" << " controller invalid" << ", this = " << this);
    return -5;
  }
  const int w = static_cast<int>(size.width);
  const int h = static_cast<int>(size.height);
  if (IQuiraWbRender* r = m_render.load()) r->setWhiteboardViewSize(w, h);
  if (m_externalRender) m_externalRender->setWhiteboardViewSize(w, h);
  m_controller->setWhiteboardViewSize(size.width, size.height);
  return 0;
}

#define QUIRA_ENGINE_NEED_CONTROLLER(name)                                                           \
  if (!m_controller) {                                                                              \
    QUIRA_LOG(1, "CQuiraWbEngineImpl::" name << " controller invalid" << ", this = " << this);     \
    return -5;                                                                                      \
  }

int CQuiraWbEngineImpl::setWhiteboardViewZoomRatio(float ratio) {
  QUIRA_ENGINE_NEED_CONTROLLER("setWhiteboardViewZoomRatio")
  m_controller->setWhiteboardViewZoomRatio(ratio);
  return 0;
}

int CQuiraWbEngineImpl::updateWhiteboardViewWithOffset(float dx, float dy) {
  QUIRA_ENGINE_NEED_CONTROLLER("updateWhiteboardViewWithOffset")
  m_controller->updateWhiteboardViewWithOffset(static_cast<int>(dx), static_cast<int>(dy));
  return 0;
}

int CQuiraWbEngineImpl::updateWhiteboardViewWithScale(float factor, QzPoint point) {
  QUIRA_ENGINE_NEED_CONTROLLER("updateWhiteboardViewWithScale")
  m_controller->updateWhiteboardViewWithScale(factor, point.x, point.y);
  return 0;
}

int CQuiraWbEngineImpl::focusOnWhiteboardViewPoint(QzPoint point) {
  QUIRA_ENGINE_NEED_CONTROLLER("focusOnWhiteboardViewPoint")
  // The controller zooms to the scale it is given: toggle between the initial scale 1 and twice it.
  QzPoint o;
  QzSize s;
  float k = 1.f;
  m_controller->getWhiteboardViewInfo(o, s, k);
  m_controller->focusOnWhiteboardViewPoint(point.x, point.y, k < 1.5f ? 2.f : 1.f);
  return 0;
}

int CQuiraWbEngineImpl::resetWhiteboardToInitPos() {
  QUIRA_ENGINE_NEED_CONTROLLER("resetWhiteboardToInitPos")
  m_controller->resetWhiteboardToInitPos();
  return 0;
}

int CQuiraWbEngineImpl::getWhiteboardViewInfo(QzPoint* offset, QzSize* size, float* scale) {
  QUIRA_ENGINE_NEED_CONTROLLER("getWhiteboardViewInfo")
  QzPoint o;
  QzSize s;
  float k = 1.f;
  m_controller->getWhiteboardViewInfo(o, s, k);
  if (offset) *offset = o;
  if (size) *size = s;
  if (scale) *scale = k;
  return 0;
}

int CQuiraWbEngineImpl::forwardToRender() {
  IQuiraWbRender* r = m_render.load();
  return r ? r->redraw() : -5;
}

int CQuiraWbEngineImpl::addFilterWindow(HWND window) {
  if (shouldPost()) {
    m_loop.post([this, window] { addFilterWindow(window); });
    return 0;
  }
  IQuiraWbRender* r = m_render.load();
  const int ret = r ? r->addFilterWindow(window) : -5;
  if (ret != 0) QUIRA_LOG(2, "CQuiraWbEngineImpl::addFilterWindow fail ret = " << ret << ", this = " << this);
  return ret;
}

int CQuiraWbEngineImpl::removeToolboxView(HWND window) {
  if (shouldPost()) {
    m_loop.post([this, window] { removeToolboxView(window); });
    return 0;
  }
  IQuiraWbRender* r = m_render.load();
  const int ret = r ? r->removeFilterWindow(window) : -5;
  if (ret != 0) QUIRA_LOG(2, "CQuiraWbEngineImpl::removeToolboxView fail ret = " << ret << ", this = " << this);
  return ret;
}

int CQuiraWbEngineImpl::getWbExternalController(IQuiraWbExternalController** out) {
  if (!out) return -4;
  if (!m_externalController) {
    QUIRA_LOG(1, "CQuiraWbEngineImpl::getWbExternalController externController is null" << ", this = " << this);
    return -5;
  }
  *out = m_externalController.get();
  return 0;
}

int CQuiraWbEngineImpl::pullRenderData(const QuiraWbDecoderFrameDesc* desc, std::uint8_t* buffer,
                                       std::uint32_t* length) {
  // Null pointers are refused before anything is read or written.
  if (!desc || !buffer || !length) return -4;
  if (!m_externalRender) return 1;
  std::size_t len = *length;
  const int ret = m_externalRender->onPullRenderData(*desc, buffer, &len);
  *length = len > UINT32_MAX ? UINT32_MAX : static_cast<std::uint32_t>(len);
  return ret;
}

// ---- vision ----

int CQuiraWbEngineImpl::setInitVision(std::uint32_t width, std::uint32_t height, bool limited) {
  if (width < 128 || width > 2048 || height < 128 || height > 2048) {
    QUIRA_LOG(2, "CQuiraWbEngineImpl::setInitVision size is invalid" << ", this = " << this);
    return -4;
  }
  if (shouldPost()) {
    m_loop.post([this, width, height, limited] { setInitVision(width, height, limited); });
    return 0;
  }
  if (m_controller) {
    m_controller->setInitVision(width, height, limited);
    m_controller->sendSizeConfigResourceInfo(width, height, limited);
  }
  if (limited && width != m_initVisionSize[0] && height != m_initVisionSize[1]) {
    m_initVisionSize[0] = width;
    m_initVisionSize[1] = height;
    if (IQuiraWbRender* r = m_render.load()) r->setInitVision(static_cast<int>(width), static_cast<int>(height));
  }
  return 0;
}

int CQuiraWbEngineImpl::startVisionShare() {
  QUIRA_ENGINE_NEED_CONTROLLER("startVisionShare")
  if (m_controller->getUserRole() == 2) {
    QUIRA_LOG(1, "CQuiraWbEngineImpl::startVisionShare view only" << ", this = " << this);
    return -121;
  }
  if (shouldPost()) {
    m_loop.post([this] { startVisionShare(); });
    return 0;
  }
  m_controller->startVisionShare();
  return 0;
}

int CQuiraWbEngineImpl::stopVisionShare() {
  QUIRA_ENGINE_NEED_CONTROLLER("stopVisionShare")
  if (shouldPost()) {
    m_loop.post([this] { stopVisionShare(); });
    return 0;
  }
  m_controller->stopVisionShare();
  return 0;
}

int CQuiraWbEngineImpl::startVisionFollow() {
  QUIRA_ENGINE_NEED_CONTROLLER("startVisionFollow")
  if (shouldPost()) {
    m_loop.post([this] { startVisionFollow(); });
    return 0;
  }
  m_controller->startVisionFollow();
  return 0;
}

int CQuiraWbEngineImpl::stopVisionFollow() {
  QUIRA_ENGINE_NEED_CONTROLLER("stopVisionFollow")
  if (shouldPost()) {
    m_loop.post([this] { stopVisionFollow(); });
    return 0;
  }
  m_controller->stopVisionFollow();
  return 0;
}

int CQuiraWbEngineImpl::syncVision() {
  QUIRA_ENGINE_NEED_CONTROLLER("syncVision")
  if (m_controller->getUserRole() != 0) {
    QUIRA_LOG(1, "CQuiraWbEngineImpl::syncVision not admin" << ", this = " << this);
    return -121;
  }
  if (m_state.load() != 2) return -6;
  if (shouldPost()) {
    m_loop.post([this] { syncVision(); });
    return 0;
  }
  m_controller->sendVisionResourceInfo(true);
  return 0;
}

int CQuiraWbEngineImpl::setVisionMsg(std::string text) {
  if (m_controller) m_controller->setVisionMsg(text);
  return 0;
}

}  // namespace quira
