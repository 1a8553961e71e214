#include "transc/annotation_id.h"

#include <cstdio>
#include <exception>
#include <stdexcept>

namespace {
const std::string kAnnotationPrefix = "orvo-annotation-";
const std::string kSharePrefix = "orvo-annotation-share-";
const std::string kVideoPrefix = "orvo-annotation-video-";

bool startsWith(const std::string& s, const std::string& prefix) {
  return s.compare(0, prefix.size(), prefix) == 0;
}

// One conversion with the failure lines of `name`; `invalidText` and `rangeText` are the messages
// that the lines carry for those two cases.
template <class T, class Convert>
bool checkedConvert(const char* name, const char* invalidText, const char* rangeText,
                    const std::string& text, T& value, Convert convert) {
  value = 0;
  if (text.empty()) {
    std::printf("+++++ %s, null string\n", name);
    return false;
  }
  try {
    value = convert(text);
    return true;
  } catch (const std::invalid_argument&) {
    std::printf("+++++ %s, invalid_argument, e=%s\n", name, invalidText);
  } catch (const std::out_of_range&) {
    std::printf("+++++ %s, out_of_range, e=%s\n", name, rangeText);
  } catch (const std::exception& e) {
    std::printf("+++++ %s, exception, e=%s\n", name, e.what());
  } catch (...) {
    std::printf("+++++ %s, unknown exception\n", name);
  }
  value = 0;
  return false;
}
}  // namespace

std::string makeAnnotationId(uint64_t userId, int32_t streamId, bool isShare) {
  if (isShare) return kSharePrefix + std::to_string(userId);
  return kVideoPrefix + std::to_string(userId) + "-" + std::to_string(streamId);
}

bool isAnnotationId(const std::string& id) {
  return id.size() <= kMaxAnnotationIdLength && startsWith(id, kAnnotationPrefix);
}

bool parseShareAnnotationId(const std::string& id, uint64_t& userId) {
  if (!startsWith(id, kSharePrefix)) return false;
  return std_stoull(id.substr(kSharePrefix.size()), userId);
}

bool parseVideoAnnotationId(const std::string& id, uint64_t& userId, int32_t& streamId) {
  if (!startsWith(id, kVideoPrefix)) return false;
  const std::size_t dash = id.rfind('-');
  std::string userPart;
  if (dash == kVideoPrefix.size() - 1) {
    userPart = id.substr(kVideoPrefix.size());  // the last "-" is the prefix's own
  } else {
    userPart = id.substr(kVideoPrefix.size(), dash - kVideoPrefix.size());
  }
  if (!std_stoull(userPart, userId)) return false;
  return std_stoi(id.substr(dash + 1), streamId);
}

bool std_stoi(const std::string& text, int32_t& value) {
  return checkedConvert("std_stoi", "invalid stoi argument", "stoi argument out of range", text,
                        value, [](const std::string& t) { return static_cast<int32_t>(std::stoi(t)); });
}

bool std_stoull(const std::string& text, uint64_t& value) {
  return checkedConvert("std_stoull", "invalid stoull argument", "stoull argument out of range",
                        text, value,
                        [](const std::string& t) { return static_cast<uint64_t>(std::stoull(t)); });
}
