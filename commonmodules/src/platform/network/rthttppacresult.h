// Reads the answer of a PAC script's FindProxyForURL ("PROXY a:8080; SOCKS b:1080; DIRECT") one
// entry at a time, in the script's order of preference. Entries it does not know are skipped.
//
// Threading: one analyser belongs to the PAC getter that made it; no locks.
#pragma once

#include <memory>
#include <string>

class CPacResultAnaly {
 public:
  // Takes ownership of aResult, a zero-terminated text allocated with new[] (null: no entries).
  explicit CPacResultAnaly(char* aResult);
  virtual ~CPacResultAnaly();

  // The next entry: an empty aProxy with type 1 for DIRECT, else "host:port" with type 1 for
  // PROXY or 3 for SOCKS. False when no entry is left; then aProxy is untouched (aType may have
  // been set by a PROXY or SOCKS entry that turned out empty).
  bool GetAProxy(std::string& aProxy, int& aType);

 private:
  std::unique_ptr<char[]> m_pBuffer;
  const char* m_pCur = nullptr;
};
