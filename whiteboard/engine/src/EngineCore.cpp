// Creation, the worker thread and its tick, destruction, and the options.
#include <cmath>
#include <cstring>
#include <new>

#include "quira/CQuiraWbEngineImpl.h"
#include "quira/QuiraImageCodec.h"
#include "quira/QuiraLogWriter.h"
#include "quira/QuiraUIExecutor.h"
#include "quira/QuiraUtils.h"

namespace quira {

IQuiraWbEngine* createQuiraWbEngine(const QuiraWbEngineParam* param, QuiraImageMgr* imageMgr,
                                    IQuiraCourseWare* courseWare, IQuiraWbEngineSink* sink) {
  auto* engine = new (std::nothrow) CQuiraWbEngineImpl();
  if (!engine) {
    QUIRA_LOG(1, "createQuiraWbEngine fail");
    return nullptr;
  }
  if (engine->initialize(param, imageMgr, courseWare, sink) != 0) {
    QUIRA_LOG(1, "createQuiraWbEngine initialize engine failed");
    delete engine;
    return nullptr;
  }
  return engine;
}

int destroyQuiraWbEngine(IQuiraWbEngine** engine) {
  if (engine && *engine) {
    delete *engine;
    *engine = nullptr;
  }
  return 0;
}

std::uint64_t packQuiraFloatPair(float first, float second) {
  std::uint32_t a, b;
  std::memcpy(&a, &first, 4);
  std::memcpy(&b, &second, 4);
  return static_cast<std::uint64_t>(a) | (static_cast<std::uint64_t>(b) << 32);
}

void unpackQuiraFloatPair(std::uint64_t packed, float& first, float& second) {
  const auto a = static_cast<std::uint32_t>(packed);
  const auto b = static_cast<std::uint32_t>(packed >> 32);
  std::memcpy(&first, &a, 4);
  std::memcpy(&second, &b, 4);
}

CQuiraWbEngineImpl::CQuiraWbEngineImpl() : m_factories(quiraWbEngineFactories()) {
  m_tickIntervalMs = m_factories.tickIntervalMs ? m_factories.tickIntervalMs : 1000;
  // Made up front (they touch the loop only when armed), so no thread ever sees one half made.
  m_tickTimer = std::make_unique<voz::Timer>(m_loop);
  m_webPageTimer = std::make_unique<voz::Timer>(m_loop);
  m_snapshotTimer = std::make_unique<voz::Timer>(m_loop);
}

CQuiraWbEngineImpl::~CQuiraWbEngineImpl() {
  // A picture decoding on the worker gives up from here, so that the worker ends without waiting
  // for it.
  m_decodesStopped = true;
  QUIRA_LOG(3, "CQuiraWbEngineImpl::~CQuiraWbEngineImpl begin" << ", this = " << this);
  release();
  QUIRA_LOG(3, "CQuiraWbEngineImpl::~CQuiraWbEngineImpl end" << ", this = " << this);
  m_externalRender.reset();
}

int CQuiraWbEngineImpl::initialize(const QuiraWbEngineParam* param, QuiraImageMgr* imageMgr,
                                   IQuiraCourseWare* courseWare, IQuiraWbEngineSink* sink) {
  QuiraWbEngineParam p = param ? *param : QuiraWbEngineParam{};
  QUIRA_LOG(3, "CQuiraWbEngineImpl::initialize mode=" << p.mode << ",opaque=" << static_cast<int>(p.opaque));
  m_param = p;
  m_wbId = p.wbId ? p.wbId : "";
  m_param.wbId = m_wbId.c_str();
  m_sink.store(sink, std::memory_order_release);
  m_courseWare = courseWare;
  m_state = 0;

  // The page canvases come from the drawing unless the host installed a factory of its own.
  if (!getQuiraWbObjectFactory()) setQuiraWbObjectFactory(quiraWbEngineObjectFactory());

  QuiraWbControllerParam cp;
  cp.path = m_wbId.c_str();
  cp.mode = p.mode;
  cp.aspectWidth = p.aspectWidth;
  cp.aspectHeight = p.aspectHeight;
  cp.ratioMode = static_cast<std::uint32_t>(p.ratioMode);
  cp.scaleMode = static_cast<std::uint32_t>(p.scaleMode);
  cp.enableZoom = p.enableZoom != 0;
  IQuiraWbController* controller =
      m_factories.createController ? m_factories.createController(cp, imageMgr, courseWare, this) : nullptr;
  if (!controller) {
    QUIRA_LOG(1, "CQuiraWbEngineImpl::initialize createQuiraWbController failed" << ", this = " << this);
    return -5;
  }
  m_controller.reset(controller);

  m_controllerHelper = std::make_unique<QuiraWbControllerHelper>();
  m_controllerHelper->setExecutor([this](std::function<void()> task) { postTask(std::move(task)); });
  m_controllerHelper->setDomainReporter(
      [this](const std::string& url, const std::string& host, const std::string& backHost, bool ok) {
        domainSwitchFunc(url, host, backHost, ok);
      });
  m_controller->setHelper(m_controllerHelper.get());
  // The helper's attachUIExecutor reaches the process's one UI executor.
  installQuiraUIExecutorAttach();

  startWorkerThread();

  IQuiraWbExternalController* external =
      m_factories.createExternalController ? m_factories.createExternalController() : nullptr;
  if (!external) {
    QUIRA_LOG(2, "CQuiraWbEngineImpl::initialize create external controller failed" << ", this = " << this);
  } else {
    m_externalController.reset(external);
    if (m_externalController->initialize(&m_loop, m_controller) != 0) {
      QUIRA_LOG(2, "CQuiraWbEngineImpl::initialize init external controller failed" << ", this = " << this);
    }
  }
  QUIRA_LOG(3, "CQuiraWbEngineImpl::initialize end" << ", this = " << this);
  return 0;
}

void CQuiraWbEngineImpl::release() {
  if (m_controllerHelper) {
    m_controllerHelper->setExecutor(nullptr);
    m_controllerHelper->setDomainReporter(nullptr);
  }
  if (m_renderContainer.load() && m_controller) m_controller->setRenderContainer(nullptr);
  // Events of the render, download and courseware threads come through the controller's callback;
  // clearing it waits for an event in progress, so none reaches the sink once it is forgotten.
  if (m_controller) m_controller->setCallback(nullptr);
  // The local drawing controller hops its calls to the worker. It lets go of the loop on the
  // worker, after the calls queued so far and with the tick stopped; from then on a call runs on
  // its caller's thread instead of waiting in a loop that is about to stop for good.
  auto releaseExternal = [this] {
    m_tickTimer->cancel();
    if (m_externalController) m_externalController->release();
  };
  if (m_loopRunning.load() && m_workerThread.joinable()) {
    m_loop.sync(releaseExternal);
    m_loop.sync([] {});  // calls queued while it let go
  } else {
    releaseExternal();
  }
  stopWorkerThread();
  m_state = 0;
  m_sink.store(nullptr, std::memory_order_release);
  m_externalController.reset();
  if (m_controller) {
    m_controller->setHelper(nullptr);
    m_controllerHelper.reset();
    m_controller.reset();
  }
  destroyRender(m_render.exchange(nullptr));
}

void CQuiraWbEngineImpl::postTask(std::function<void()> task) { m_loop.post(std::move(task)); }

bool CQuiraWbEngineImpl::shouldPost() const {
  return m_workerStarted.load() && m_useWorkerThread.load() && !m_loop.isOnLoopThread();
}

void CQuiraWbEngineImpl::startWorkerThread() {
  if (m_workerStarted.exchange(true)) return;
  // The loop is bound before the thread runs, so calls right after creation already see it.
  std::promise<void> bound;
  std::future<void> ready = bound.get_future();
  m_workerThread = std::thread([this, &bound] {
    setThreadName("QuiraWbEngine Work Thread");
    QUIRA_LOG(3, "CQuiraWbEngineImpl::startWorkerThread, work thread started" << ", this = " << this);
    const bool ok = m_loop.init();
    if (ok) m_tickTimer->start(std::chrono::milliseconds(m_tickIntervalMs), true, [this] { onTick(); });
    m_loopRunning = ok;
    setImageDecodeStop([this] { return m_decodesStopped.load(); });
    bound.set_value();
    if (ok) m_loop.run();
    setImageDecodeStop(nullptr);
    m_loopRunning = false;
    m_workerStarted = false;
    QUIRA_LOG(3, "CQuiraWbEngineImpl work thread exit..." << ", this = " << this);
  });
  ready.wait();
}

void CQuiraWbEngineImpl::stopWorkerThread() {
  if (!m_workerStarted.load() && !m_workerThread.joinable()) return;
  m_webPageTimer->cancel();
  m_tickTimer->cancel();
  m_loop.stop();
  QUIRA_LOG(3, "CQuiraWbEngineImpl::stopWorkerThread" << ", this = " << this);
  if (m_workerThread.joinable()) {
    if (m_workerThread.get_id() == std::this_thread::get_id()) {
      QUIRA_LOG(3, "CQuiraWbEngineImpl::stopWorkerThread: " << "called on the work thread, not joined"
                                                             << ", this = " << this);
      return;
    }
    m_workerThread.join();
  }
  m_workerStarted = false;
}

void CQuiraWbEngineImpl::onTick() {
  if (m_state.load() == 2) {
    if (++m_tickCount >= 5) {
      logStats();
      if (m_externalController) m_externalController->onTick();
      m_tickCount = 0;
    }
  }
  std::lock_guard<std::mutex> lock(m_viewInfoMutex);
  IQuiraWbEngineSink* s = sink();
  if (s && m_viewInfoChanged) {
    s->onWhiteboardViewInfoChanged(packQuiraFloatPair(m_viewInfo[0], m_viewInfo[1]),
                                   packQuiraFloatPair(m_viewInfo[2], m_viewInfo[3]),
                                   packQuiraFloatPair(m_viewInfo[4], m_viewInfo[5]));
    m_viewInfoChanged = false;
  }
}

void CQuiraWbEngineImpl::logStats() {
  if (m_controller) m_controller->getWbStats(m_wbStats);
  if (m_externalController) m_actionCnt = static_cast<std::int32_t>(m_externalController->getModifyCount());
  QUIRA_LOG(3, "WbStats: sendBytes=" << m_sendBytes.load() << ",recvBytes=" << m_recvBytes.load()
                                     << ",recvMsgCnt=" << m_recvMsgCnt.load() << ",maxRecvMsgLen="
                                     << m_maxRecvMsgLen.load() << ",cachedMsgCnt_=" << m_cachedMsgCnt.load()
                                     << ",localCnt=" << m_wbStats.localCnt << ",totalCnt=" << m_wbStats.totalCnt
                                     << ",visibleCnt=" << m_wbStats.visibleCnt << ",curLocalCnt="
                                     << m_wbStats.curLocalCnt << ",curTotalCnt=" << m_wbStats.curTotalCnt
                                     << ",curVisibleCnt=" << m_wbStats.curVisibleCnt << ",objMsgSendCnt="
                                     << m_wbStats.objMsgSendCnt << ",objMsgRecvCnt=" << m_wbStats.objMsgRecvCnt
                                     << ",actionCnt=" << m_actionCnt << ", this = " << this);
}

// ---- options ----

namespace {

struct OptionRow {
  const char* name;
  std::uint32_t size;
};

const OptionRow kOptions[21] = {
    {nullptr, 0},
    {"kOptionCurrentPageNum", 0},
    {"kOptionTotalPageNum", 0},
    {"kOptionUserRole", 4},
    {"kOptionDownloadTimeout", 4},
    {"kOptionBgRenderMode", 4},
    {"kOptionUIResponse", 1},
    {"kOptionAspectRatio", 8},
    {"kOptionWbScalingMode", 4},
    {"kOptionWbHFlip", 1},
    {"kOptionRenderLocal", 1},
    {"kOptionEnableZoom", 1},
    {"kOptionWindowPos", 16},
    {"kOptionWbRatioMode", 4},
    {"kOptionShowDraws", 1},
    {"kOptionWbWindowShared", 1},
    {"kOptionScaleMoveGesture", 1},
    {"kOptionCursorPosSync", 1},
    {"kOptionShowRemoteCursor", 1},
    {"kOptionUIEventForward", 1},
    {"kOptionWorkerThread", 1},
};

}  // namespace

int CQuiraWbEngineImpl::setOption(std::uint32_t id, const void* value, std::uint32_t size) {
  if (id < 3 || id > 20) return 0;
  const OptionRow& row = kOptions[id];
  // Options 7 and 8 exist only for annotation boards; a null value is refused like a bad size.
  const bool modeOk = !(id == 7 || id == 8) || m_param.mode == 1;
  if (!value || size != row.size || !modeOk) {
    QUIRA_LOG(2, "CQuiraWbEngineImpl::setOption " << row.name << ", invalid param" << ", this = " << this);
    return -4;
  }
  const auto* bytes = static_cast<const std::uint8_t*>(value);
  const bool flag = bytes[0] != 0;
  std::uint32_t u = 0;
  if (size == 4) std::memcpy(&u, value, 4);
  IQuiraWbController* c = m_controller.get();
  IQuiraWbRender* render = m_render.load();
  switch (id) {
    case kOptionUserRole:
      if (c) {
        c->setUserRole(u);
        QUIRA_LOG(3, "CQuiraWbEngineImpl::setOption kOptionUserRole, role = " << u << ", this = " << this);
      }
      break;
    case kOptionDownloadTimeout:
      setQuiraDownloadTimeout(static_cast<int>(u));
      QUIRA_LOG(3, "CQuiraWbEngineImpl::setOption kOptionDownloadTimeout, timeout = " << static_cast<int>(u)
                                                                                       << ", this = " << this);
      break;
    case kOptionBgRenderMode:
      if (c) {
        c->setBgRenderMode(static_cast<int>(u));
        QUIRA_LOG(3, "CQuiraWbEngineImpl::setOption kOptionBgRenderMode, mode = " << u << ", this = " << this);
      }
      break;
    case kOptionUIResponse:
      m_uiResponse = flag;
      if (render) {
        render->setUIResponse(flag);
        QUIRA_LOG(3, "CQuiraWbEngineImpl::setOption kOptionUIResponse, enable = " << flag << ", this = " << this);
      }
      if (c) c->setUIResponse(flag);
      break;
    case kOptionAspectRatio:
      if (c) {
        float wh[2];
        std::memcpy(wh, value, 8);
        c->setAspectRatio(wh[0], wh[1]);
      }
      break;
    case kOptionWbScalingMode:
      if (c) {
        c->setScalingMode(u);
        QUIRA_LOG(3, "CQuiraWbEngineImpl::setOption kOptionWbScalingMode, mode=" << u << ", this = " << this);
      }
      break;
    case kOptionWbHFlip:
      if (c) {
        c->setHFlip(flag);
        QUIRA_LOG(3, "CQuiraWbEngineImpl::setOption kOptionWbHFlip, enable = " << flag << ", this = " << this);
      }
      break;
    case kOptionRenderLocal:
      m_param.renderLocal = flag;
      if (c) {
        c->setRenderLocal(flag);
        QUIRA_LOG(3, "CQuiraWbEngineImpl::setOption kOptionRenderLocal, enable = " << flag << ", this = " << this);
      }
      break;
    case kOptionEnableZoom:
      m_param.enableZoom = flag;
      if (c) {
        c->enableZoom(flag);
        QUIRA_LOG(3, "CQuiraWbEngineImpl::setOption kOptionEnableZoom, enable = " << flag << ", this = " << this);
      }
      break;
    case kOptionWindowPos:
      if (render) {
        float rect[4];
        std::memcpy(rect, value, 16);
        render->setWindowPos(rect);
      }
      break;
    case kOptionWbRatioMode:
      m_param.ratioMode = static_cast<std::int32_t>(u);
      if (c) {
        c->setRatioMode(u);
        QUIRA_LOG(3, "CQuiraWbEngineImpl::setOption kOptionWbRatioMode, mode = " << u << ", this = " << this);
      }
      break;
    case kOptionShowDraws:
      if (c) {
        c->setShowDraws(flag);
        QUIRA_LOG(3, "CQuiraWbEngineImpl::setOption kOptionShowDraws, enable = " << flag << ", this = " << this);
      }
      break;
    case kOptionWbWindowShared:
      if (c) {
        c->setWindowShared(flag);
        QUIRA_LOG(3, "CQuiraWbEngineImpl::setOption kOptionWbWindowShared " << flag << ", this = " << this);
      }
      break;
    case kOptionScaleMoveGesture:
      if (c) {
        c->enableScaleMoveGesture(flag);
        QUIRA_LOG(3, "CQuiraWbEngineImpl::setOption kOptionScaleMoveGesture " << flag << ", this = " << this);
      }
      break;
    case kOptionCursorPosSync:
      m_cursorPosSync = flag;
      QUIRA_LOG(3, "CQuiraWbEngineImpl::setOption kOptionCursorPosSync " << flag << ", this = " << this);
      if (render) render->setCursorPosSync(flag);
      if (m_externalController) m_externalController->setCursorPosSync(flag);
      break;
    case kOptionShowRemoteCursor:
      if (c) {
        QUIRA_LOG(3, "CQuiraWbEngineImpl::setOption kOptionShowRemoteCursor " << flag << ", this = " << this);
        if (shouldPost()) {
          m_loop.post([this, flag] {
            if (m_controller) m_controller->setShowRemoteCursor(flag);
          });
        } else {
          c->setShowRemoteCursor(flag);
        }
      }
      break;
    case kOptionUIEventForward:
      m_uiEventForward = flag;
      QUIRA_LOG(3, "CQuiraWbEngineImpl::setOption kOptionUIEventForward " << flag << ", this = " << this);
      if (render) render->setUIEventForward(flag);
      break;
    case kOptionWorkerThread:
      m_useWorkerThread = flag;
      QUIRA_LOG(3, "CQuiraWbEngineImpl::setOption kOptionWorkerThread " << flag << ", this = " << this);
      break;
    default:
      break;
  }
  return 0;
}

int CQuiraWbEngineImpl::getOption(std::uint32_t id, std::uint32_t* value, std::uint32_t size) {
  if (id < 1 || id > 3) return 0;
  if (!value || size != 4) {
    QUIRA_LOG(2, "CQuiraWbEngineImpl::getOption: " << kOptions[id].name << ", invalid param" << ", this = " << this);
    return -4;
  }
  if (!m_controller) return -5;
  switch (id) {
    case kOptionCurrentPageNum:
      *value = static_cast<std::uint32_t>(m_controller->getCurrentPageNum());
      break;
    case kOptionTotalPageNum:
      *value = static_cast<std::uint32_t>(m_controller->getTotalPageNum());
      break;
    default:
      *value = m_controller->getUserRole();
      QUIRA_LOG(3, "CQuiraWbEngineImpl::getOption: kOptionUserRole, role = " << *value << ", this = " << this);
      break;
  }
  return 0;
}

}  // namespace quira
