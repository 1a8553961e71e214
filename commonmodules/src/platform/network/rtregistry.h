// The registry as the proxy-settings reader sees it. Linux has no registry: the default store is
// empty, so readers find nothing; tests fill it. Thread-safe.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

class CRtRegistry {
 public:
  enum Root { ROOT_CLASSES = 0, ROOT_CURRENT_USER = 1, ROOT_LOCAL_MACHINE = 2 };

  static CRtRegistry& Instance();

  // Keys use '\' separators and compare without regard to case; "" is the default value.
  void SetValue(Root aRoot, const std::string& aKey, const std::string& aName,
                const std::vector<uint8_t>& aData);
  void SetString(Root aRoot, const std::string& aKey, const std::string& aName,
                 const std::string& aText);  // stored with its terminating NUL
  void SetDword(Root aRoot, const std::string& aKey, const std::string& aName, uint32_t aValue);
  void Clear();

  bool KeyExists(Root aRoot, const std::string& aKey);
  // False when the key or value is missing or the value is longer than aMaxSize.
  bool QueryValue(Root aRoot, const std::string& aKey, const std::string& aName,
                  std::vector<uint8_t>& aData, size_t aMaxSize);

 private:
  static std::string Normalize(Root aRoot, const std::string& aKey);
  std::mutex m_Mutex;
  std::map<std::string, std::map<std::string, std::vector<uint8_t>>> m_Keys;
};
