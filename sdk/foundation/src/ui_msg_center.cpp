#include "qevsdk/ui_msg_center.h"

#include <algorithm>

namespace {
const wchar_t kCentreClass[] = L"qevUIMsgCenterWindow";
}

qevUIMsgCenter& qevUIMsgCenter::GetInstance() {
  static qevUIMsgCenter* c = new qevUIMsgCenter();  // lives until exit
  return *c;
}

HWND qevUIMsgCenter::EnsureWindow() {
  if (hwnd_) return hwnd_;
  if (!ownHwnd_ || !IsWindow(ownHwnd_)) {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = &qevUIMsgCenter::WndProc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = kCentreClass;
    RegisterClassExW(&wc);
    ownHwnd_ = CreateWindowExW(0, kCentreClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                               wc.hInstance, nullptr);
  }
  hwnd_ = ownHwnd_;
  return hwnd_;
}

void qevUIMsgCenter::SetWindow(HWND hwnd) {
  if (hwnd_ && hwnd_ != hwnd) KillTimer(hwnd_, kTimerId);
  hwnd_ = hwnd;
  queue_.clear();
  ++drops_;
}

int qevUIMsgCenter::SendMsg(int id, void* payload, intptr_t value, bool sync, int delayMs) {
  if (sync) return Dispatch(id, payload, value);
  queue_.push_back({id, payload, value});
  HWND h = EnsureWindow();
  KillTimer(h, kTimerId);
  SetTimer(h, kTimerId, static_cast<UINT>(std::max(delayMs, 0)), nullptr);
  return 0;
}

bool qevUIMsgCenter::IsRegistered(int id, qevUICallBack* r) const {
  auto it = receivers_.find(id);
  if (it == receivers_.end()) return false;
  return std::find(it->second.begin(), it->second.end(), r) != it->second.end();
}

int qevUIMsgCenter::SendEach(int id, const std::function<void*()>& payloadFor, intptr_t value) {
  return DispatchEach(id, payloadFor, value);
}

int qevUIMsgCenter::Dispatch(int id, void* payload, intptr_t value) {
  return DispatchEach(id, [payload] { return payload; }, value);
}

int qevUIMsgCenter::DispatchEach(int id, const std::function<void*()>& payloadFor, intptr_t value) {
  auto it = receivers_.find(id);
  if (it == receivers_.end()) return 0;
  std::vector<qevUICallBack*> copy = it->second;
  int reached = 0;
  for (qevUICallBack* r : copy) {
    if (!IsRegistered(id, r)) {
      OutputDebugStringA("ERROR\n");
      continue;
    }
    r->OnMsg(id, payloadFor(), value);
    ++reached;
  }
  return reached;
}

void qevUIMsgCenter::OnTimer() {
  std::vector<Msg> batch;
  batch.swap(queue_);
  // A receiver that drops the queue (a window that ends with the objects the payloads point to)
  // drops the rest of this batch too.
  const uint64_t drops = drops_;
  for (const Msg& m : batch) {
    if (drops_ != drops) break;
    Dispatch(m.id, m.payload, m.value);
  }
  if (queue_.empty() && hwnd_) KillTimer(hwnd_, kTimerId);
}

void qevUIMsgCenter::Clear() {
  receivers_.clear();
  live_.clear();
  queue_.clear();
  ++drops_;
  if (hwnd_) KillTimer(hwnd_, kTimerId);
}

void qevUIMsgCenter::DropQueued() {
  queue_.clear();
  ++drops_;
  if (hwnd_) KillTimer(hwnd_, kTimerId);
}

void qevUIMsgCenter::Add(int id, qevUICallBack* receiver) {
  auto& v = receivers_[id];
  if (std::find(v.begin(), v.end(), receiver) != v.end()) return;
  v.push_back(receiver);
  ++live_[receiver];
}

void qevUIMsgCenter::Remove(int id, qevUICallBack* receiver) {
  auto it = receivers_.find(id);
  if (it == receivers_.end()) return;
  auto pos = std::find(it->second.begin(), it->second.end(), receiver);
  if (pos == it->second.end()) return;
  it->second.erase(pos);
  if (it->second.empty()) receivers_.erase(it);
  if (auto l = live_.find(receiver); l != live_.end() && --l->second <= 0) live_.erase(l);
}

LRESULT CALLBACK qevUIMsgCenter::WndProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_TIMER && wp == kTimerId) {
    GetInstance().OnTimer();
    return 0;
  }
  return DefWindowProcW(hwnd, msg, wp, lp);
}

void qevUICallBack::RegisterMsg(int id) {
  for (auto& r : m_registers)
    if (r->id() == id) return;
  m_registers.push_back(std::make_shared<CAutoRegister<qevUICallBack>>(id, this));
}

void qevUICallBack::UnregisterAllMsg() {
  auto regs = std::move(m_registers);
  m_registers.clear();
  regs.clear();
}
