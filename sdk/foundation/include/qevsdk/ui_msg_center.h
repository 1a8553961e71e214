// UI message centre: windows register for numeric message ids and receive them synchronously
// (inside SendMsg) or queued (delivered together at the next tick of timer 50000).
//
// Threading: UI thread only (the thread that first uses the centre owns its window and timer).
// Receivers are called on the UI thread, inside SendMsg for sync sends and inside the pump for
// queued ones. A receiver removed during a delivery is skipped for the rest of that delivery.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <unordered_map>
#include <vector>

#include <windows.h>

class qevUICallBack;

class qevUIMsgCenter {
 public:
  static constexpr UINT_PTR kTimerId = 50000;

  static qevUIMsgCenter& GetInstance();

  // sync: delivers now and returns the number of receivers reached. Queued: the payload is not
  // copied and must stay valid until delivery; every queued send restarts the timer with
  // delayMs; returns 0. Payload ownership is fixed per message id by its sender.
  int SendMsg(int id, void* payload, intptr_t value, bool sync, int delayMs);
  // Delivers now, as a sync SendMsg, but each receiver gets a payload of its own, made by
  // `payloadFor` just before its call: for payloads that every receiver takes and frees. Returns
  // the number of receivers reached (payloads made).
  int SendEach(int id, const std::function<void*()>& payloadFor, intptr_t value);
  // Drops every registration and every queued message, also those of a delivery under way
  // (its messages not yet handed out are not handed out).
  void Clear();
  // Drops the queued messages only (as Clear does); registrations stay.
  void DropQueued();
  // Uses `hwnd` as the centre's window (its owner must forward WM_TIMER 50000 to OnTimer);
  // clears the queue as DropQueued does. Null goes back to the centre's own window.
  void SetWindow(HWND hwnd);
  void OnTimer();

  size_t QueuedCount() const { return queue_.size(); }

  // Registration (CAutoRegister).
  void Add(int id, qevUICallBack* receiver);
  void Remove(int id, qevUICallBack* receiver);

 private:
  qevUIMsgCenter() = default;
  struct Msg {
    int id;
    void* payload;
    intptr_t value;
  };
  HWND EnsureWindow();
  int Dispatch(int id, void* payload, intptr_t value);
  int DispatchEach(int id, const std::function<void*()>& payloadFor, intptr_t value);
  bool IsRegistered(int id, qevUICallBack* r) const;
  static LRESULT CALLBACK WndProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);

  HWND hwnd_ = nullptr;
  HWND ownHwnd_ = nullptr;
  std::unordered_map<int, std::vector<qevUICallBack*>> receivers_;  // registration order
  std::unordered_map<qevUICallBack*, int> live_;                    // registrations per receiver
  std::vector<Msg> queue_;
  // Counts the drops of the queue: a delivery under way stops when it changes.
  uint64_t drops_ = 0;
};

class IAutoRegister {
 public:
  virtual ~IAutoRegister() = default;
};

template <typename T>
class CAutoRegister final : public IAutoRegister {
 public:
  CAutoRegister(int id, T* receiver) : id_(id), receiver_(receiver) {
    qevUIMsgCenter::GetInstance().Add(id_, receiver_);
  }
  ~CAutoRegister() override { qevUIMsgCenter::GetInstance().Remove(id_, receiver_); }
  CAutoRegister(const CAutoRegister&) = delete;
  CAutoRegister& operator=(const CAutoRegister&) = delete;
  int32_t id() const { return id_; }

 private:
  int32_t id_;
  T* receiver_;
};

// Receiver mix-in. Destroying it unregisters every id; no message reaches a destroyed receiver.
class qevUICallBack {
 public:
  virtual ~qevUICallBack() { UnregisterAllMsg(); }
  virtual void OnMsg(int id, void* payload, intptr_t value) = 0;

  // An id already held is ignored (one registration per id and receiver).
  void RegisterMsg(int id);
  void UnregisterAllMsg();

 protected:
  std::vector<std::shared_ptr<CAutoRegister<qevUICallBack>>> m_registers;
};
