#include "rtregistry.h"

#include <cctype>

CRtRegistry& CRtRegistry::Instance() {
  static CRtRegistry s_registry;
  return s_registry;
}

std::string CRtRegistry::Normalize(Root aRoot, const std::string& aKey) {
  std::string key = std::to_string(static_cast<int>(aRoot)) + "\\";
  for (char c : aKey) key += static_cast<char>(tolower(static_cast<unsigned char>(c)));
  return key;
}

void CRtRegistry::SetValue(Root aRoot, const std::string& aKey, const std::string& aName,
                           const std::vector<uint8_t>& aData) {
  std::lock_guard<std::mutex> lock(m_Mutex);
  std::string name;
  for (char c : aName) name += static_cast<char>(tolower(static_cast<unsigned char>(c)));
  m_Keys[Normalize(aRoot, aKey)][name] = aData;
}

void CRtRegistry::SetString(Root aRoot, const std::string& aKey, const std::string& aName,
                            const std::string& aText) {
  std::vector<uint8_t> data(aText.begin(), aText.end());
  data.push_back(0);
  SetValue(aRoot, aKey, aName, data);
}

void CRtRegistry::SetDword(Root aRoot, const std::string& aKey, const std::string& aName,
                           uint32_t aValue) {
  std::vector<uint8_t> data(4);
  for (int i = 0; i < 4; ++i) data[i] = static_cast<uint8_t>(aValue >> (8 * i));
  SetValue(aRoot, aKey, aName, data);
}

void CRtRegistry::Clear() {
  std::lock_guard<std::mutex> lock(m_Mutex);
  m_Keys.clear();
}

bool CRtRegistry::KeyExists(Root aRoot, const std::string& aKey) {
  std::lock_guard<std::mutex> lock(m_Mutex);
  return m_Keys.count(Normalize(aRoot, aKey)) != 0;
}

bool CRtRegistry::QueryValue(Root aRoot, const std::string& aKey, const std::string& aName,
                             std::vector<uint8_t>& aData, size_t aMaxSize) {
  std::lock_guard<std::mutex> lock(m_Mutex);
  auto key = m_Keys.find(Normalize(aRoot, aKey));
  if (key == m_Keys.end()) return false;
  std::string name;
  for (char c : aName) name += static_cast<char>(tolower(static_cast<unsigned char>(c)));
  auto value = key->second.find(name);
  if (value == key->second.end() || value->second.size() > aMaxSize) return false;
  aData = value->second;
  return true;
}
