#include "quira/QuiraLogWriter.h"
#include "quira/RequestHandler.h"

namespace quira::request_handler_log {

void timeout(std::uint32_t timeoutMs) { QUIRA_LOG(2, "RequestHandler::run, timeout, tov=" << timeoutMs); }

void exitIdle() { QUIRA_LOG(3, "RequestHandler::run, complete, exit..."); }

}  // namespace quira::request_handler_log
