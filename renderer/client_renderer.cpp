#include "renderer/client_renderer.h"

#include "helpers/log.h"

#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace {

// "scheme://host[:port]" of a URL; the whole text when it has no authority.
std::string OriginOf(const std::string& url) {
  size_t p = url.find("://");
  if (p == std::string::npos) return url;
  size_t e = url.find_first_of("/?#", p + 3);
  return url.substr(0, e);
}

// A frame whose page comes from another origin than its main frame's may not reach native code.
bool SameOriginAsMainFrame(CefRefPtr<CefV8Context> context) {
  CefRefPtr<CefFrame> frame = context->GetFrame();
  CefRefPtr<CefBrowser> browser = context->GetBrowser();
  CefRefPtr<CefFrame> main = browser ? browser->GetMainFrame() : nullptr;
  if (!frame || !main) return false;
  if (frame->IsMain()) return true;
  return OriginOf(frame->GetURL().ToString()) == OriginOf(main->GetURL().ToString());
}

}  // namespace

// ---------------------------------------------------------------------------------------------

qevJsBridge::qevJsBridge() {
  std::srand(unsigned(std::time(nullptr)));
  next_call_id_ = std::rand() % 10000;
}

bool qevJsBridge::CallNative(const CefString& function_name, const CefString& params, CefRefPtr<CefV8Value> callback) {
  if (callbacks_.count(next_call_id_)) return false;
  CefRefPtr<CefV8Context> context = CefV8Context::GetCurrentContext();
  CefRefPtr<CefProcessMessage> message = CefProcessMessage::Create("CallCppFunctionMessage");
  CefRefPtr<CefListValue> args = message->GetArgumentList();
  args->SetString(0, function_name);
  args->SetString(1, params);
  args->SetInt(2, next_call_id_);
  // A call without a callback keeps nothing: no answer could run anything under its id, and a page
  // that calls for the whole of a meeting would keep an entry for each call.
  if (callback) callbacks_[next_call_id_] = {context, callback};
  next_call_id_ = next_call_id_ == INT32_MAX ? 0 : next_call_id_ + 1;
  CefRefPtr<CefBrowser> browser = context ? context->GetBrowser() : nullptr;
  if (CefRefPtr<CefFrame> main = browser ? browser->GetMainFrame() : nullptr) main->SendProcessMessage(PID_BROWSER, message);
  return true;
}

bool qevJsBridge::RegisterFunction(const CefString& function_name, CefRefPtr<CefV8Value> function, bool replace) {
  CefRefPtr<CefV8Context> context = CefV8Context::GetCurrentContext();
  CefRefPtr<CefFrame> frame = context ? context->GetFrame() : nullptr;
  auto key = std::make_pair(function_name, frame ? frame->GetIdentifier() : int64_t(0));
  if (replace) {
    functions_.erase(key);
    functions_[key] = function;
    return true;
  }
  return functions_.emplace(key, function).second;
}

bool qevJsBridge::OnCallBack(int call_id, const CefString& answer) {
  auto it = callbacks_.find(call_id);
  if (it == callbacks_.end()) return true;
  CefRefPtr<CefV8Context> context = it->second.first;
  CefRefPtr<CefV8Value> callback = it->second.second;
  if (!context || !callback) return false;
  context->Enter();
  callback->ExecuteFunction(nullptr, {CefV8Value::CreateString(answer)});
  context->Exit();
  return true;
}

bool qevJsBridge::ExecuteJsFunction(const CefString& function_name, const CefString& text, CefRefPtr<CefFrame> frame) {
  if (!frame) return false;
  auto it = functions_.find({function_name, frame->GetIdentifier()});
  if (it == functions_.end()) return false;
  CefRefPtr<CefV8Context> context = frame->GetV8Context();
  CefRefPtr<CefV8Value> function = it->second;
  if (!context || !function) return false;
  context->Enter();
  function->ExecuteFunction(nullptr, {CefV8Value::CreateString(text)});
  context->Exit();
  return true;
}

bool qevJsBridge::ExecuteJsFunctionWithData(const CefString& function_name, const CefString& text,
                                            CefRefPtr<CefBinaryValue> data, CefRefPtr<CefFrame> frame) {
  if (!frame) return false;
  auto it = functions_.find({function_name, frame->GetIdentifier()});
  if (it == functions_.end()) return false;
  CefRefPtr<CefV8Context> context = frame->GetV8Context();
  CefRefPtr<CefV8Value> function = it->second;
  if (!context || !function) return false;
  size_t size = data ? data->GetSize() : 0;
  auto* buffer = static_cast<char*>(std::calloc(size + 1, 1));
  size_t copied = data && buffer ? data->GetData(buffer, size, 0) : 0;
  CefV8ValueList args = {CefV8Value::CreateString(text)};
  if (buffer && copied == size) {
    args.push_back(CefV8Value::CreateArrayBuffer(buffer, size, this));
  } else {
    std::free(buffer);
  }
  context->Enter();
  function->ExecuteFunction(nullptr, args);
  context->Exit();
  return true;
}

void qevJsBridge::OnContextReleased(CefRefPtr<CefV8Context> context) {
  if (!context) return;
  for (auto it = callbacks_.begin(); it != callbacks_.end();) {
    if (it->second.first && it->second.first->IsSame(context)) it = callbacks_.erase(it);
    else ++it;
  }
  for (auto it = functions_.begin(); it != functions_.end();) {
    CefRefPtr<CefV8Context> owner = it->second ? it->second->GetFunctionContext() : nullptr;
    if (owner && owner->IsSame(context)) it = functions_.erase(it);
    else ++it;
  }
}

void qevJsBridge::ReleaseBuffer(void* buffer) {
  if (buffer) std::free(buffer);
}

// ---------------------------------------------------------------------------------------------

qevCefV8Handler::qevCefV8Handler() : bridge_(new qevJsBridge()) {}

bool qevCefV8Handler::Execute(const CefString& name, CefRefPtr<CefV8Value>, const CefV8ValueList& arguments,
                              CefRefPtr<CefV8Value>&, CefString& exception) {
  if (qevlog::IsEnabled(qevlog::verbose))
    qevlog::WriteStructured(qevlog::verbose, __PRETTY_FUNCTION__, 24, " JS2Native " + name.ToString());
  CefRefPtr<CefV8Context> context = CefV8Context::GetCurrentContext();
  if (!context) return false;
  CefRefPtr<CefBrowser> browser = context->GetBrowser();
  if (!browser) return false;
  auto arg = [&](size_t i) { return i < arguments.size() ? arguments[i] : CefRefPtr<CefV8Value>(); };
  auto is_string = [&](size_t i) { return arg(i) && arg(i)->IsString(); };
  auto is_function = [&](size_t i) { return arg(i) && arg(i)->IsFunction(); };

  if (name == "call") {
    if (!SameOriginAsMainFrame(context)) {
      exception = "Failed to call function .";
      return false;
    }
    CefString function_name = is_string(0) ? arg(0)->GetStringValue() : CefString();
    CefString params = "{}";
    CefRefPtr<CefV8Value> callback;
    if (is_string(0) && is_function(1)) {
      callback = arg(1);
    } else if (is_string(0) && is_string(1) && is_function(2)) {
      params = arg(1)->GetStringValue();
      callback = arg(2);
    } else if (is_string(0) && is_string(1)) {
      params = arg(1)->GetStringValue();
    } else {
      exception = "Invalid arguments.";
    }
    bool sent;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      sent = bridge_->CallNative(function_name, params, callback);
    }
    if (!sent) {
      exception = "Failed to call function .";
      return false;
    }
    return true;
  }
  if (name == "register") {
    if (!SameOriginAsMainFrame(context)) {
      exception = "Failed to call function .";
      return false;
    }
    CefString function_name = is_string(0) ? arg(0)->GetStringValue() : CefString();
    if (!is_function(1)) {
      exception = "Invalid arguments.";
      return false;
    }
    bool kept;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      kept = bridge_->RegisterFunction(function_name, arg(1), true);
    }
    if (!kept) {
      exception = "Failed to call function .";
      return false;
    }
    return true;
  }
  return true;
}

bool qevCefV8Handler::ExecuteJsCallBack(int call_id, const CefString& answer) {
  return bridge_ ? bridge_->OnCallBack(call_id, answer) : false;
}
bool qevCefV8Handler::ExecuteJsFunction(const CefString& function_name, const CefString& text, CefRefPtr<CefFrame> frame) {
  return bridge_ ? bridge_->ExecuteJsFunction(function_name, text, frame) : false;
}
bool qevCefV8Handler::ExecuteJsFunctionWithData(const CefString& function_name, const CefString& text,
                                                CefRefPtr<CefBinaryValue> data, CefRefPtr<CefFrame> frame) {
  return bridge_ ? bridge_->ExecuteJsFunctionWithData(function_name, text, data, frame) : false;
}
void qevCefV8Handler::OnContextReleased(CefRefPtr<CefV8Context> context) {
  if (bridge_) bridge_->OnContextReleased(context);
}

// ---------------------------------------------------------------------------------------------

namespace client::renderer {

const char kCefWebInstanceScript[] = R"JS(var CefWebInstance = {};
(() => {
  CefWebInstance.call = function (functionName, arg1, arg2) {
    native function call();
    if (typeof arg1 === 'function') {
      return call(functionName, arg1);
    }
    const params = JSON.stringify(arg1);
    return call(functionName, params, arg2);
  };
  CefWebInstance.register = function (functionName, callback) {
    native function register();
    return register(functionName, callback);
  };
})();
)JS";

ClientRenderDelegate::ClientRenderDelegate() : handler_(new qevCefV8Handler()) {}

void ClientRenderDelegate::OnWebKitInitialized(CefRefPtr<ClientAppRenderer>) {
  CefRegisterExtension("v8/CefWebInstance", kCefWebInstanceScript, handler_.get());
}

void ClientRenderDelegate::OnContextReleased(CefRefPtr<ClientAppRenderer>, CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>,
                                             CefRefPtr<CefV8Context> context) {
  handler_->OnContextReleased(context);
}

void ClientRenderDelegate::OnFocusedNodeChanged(CefRefPtr<ClientAppRenderer>, CefRefPtr<CefBrowser>,
                                                CefRefPtr<CefFrame> frame, CefRefPtr<CefDOMNode> node) {
  bool editable = node && node->IsEditable();
  if (editable == last_node_is_editable_) return;
  last_node_is_editable_ = editable;
  CefRefPtr<CefProcessMessage> message = CefProcessMessage::Create("ClientRenderer.FocusedNodeChanged");
  message->GetArgumentList()->SetBool(0, editable);
  if (frame) frame->SendProcessMessage(PID_BROWSER, message);
}

bool ClientRenderDelegate::OnProcessMessageReceived(CefRefPtr<ClientAppRenderer>, CefRefPtr<CefBrowser>,
                                                    CefRefPtr<CefFrame> frame, CefProcessId,
                                                    CefRefPtr<CefProcessMessage> message) {
  const CefString name = message->GetName();
  CefRefPtr<CefListValue> args = message->GetArgumentList();
  if (name == "ExecuteJsCallBackMessage") {
    if (args->GetSize() != 3) return false;
    int call_id = args->GetInt(0);
    CefString answer = args->GetString(1);
    CefString function_name = args->GetString(2);
    (void)function_name;
    handler_->ExecuteJsCallBack(call_id, answer);
    return true;
  }
  if (name == "ExecuteJsFuctionMessage") {
    if (args->GetSize() == 2) handler_->ExecuteJsFunction(args->GetString(0), args->GetString(1), frame);
    else handler_->ExecuteJsFunctionWithData(args->GetString(0), args->GetString(1), args->GetBinary(2), frame);
    return true;
  }
  if (name == "AppUpdateMessage" || name == "cancelDownload") {
    if (frame) frame->SendProcessMessage(PID_BROWSER, message);
    return true;
  }
  return true;
}

}  // namespace client::renderer
