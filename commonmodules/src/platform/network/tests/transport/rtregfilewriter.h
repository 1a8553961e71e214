// Writes browser registry files ("registry.dat", "nsreg.dat") for tests: a tree of keys and
// entries laid out after the 128-byte header, with each node's offset kept so that a test can
// damage it afterwards.
#pragma once

#include <cstdint>
#include <fstream>
#include <map>
#include <string>
#include <vector>

class RegFileWriter {
 public:
  struct Node {
    std::string name;
    uint16_t kind = 0;  // 0 key, 0x11 text entry
    std::string value;  // an entry's text (written with its NUL)
    std::vector<Node> keys;
    std::vector<Node> entries;
  };
  static Node Key(const std::string& aName, std::vector<Node> aKeys = {}, std::vector<Node> aEntries = {}) {
    Node n;
    n.name = aName;
    n.keys = std::move(aKeys);
    n.entries = std::move(aEntries);
    return n;
  }
  static Node Entry(const std::string& aName, const std::string& aValue, uint16_t aKind = 0x11) {
    Node n;
    n.name = aName;
    n.kind = aKind;
    n.value = aValue;
    return n;
  }
  // The four keys every file has under its root, with the given keys added under "Users" and
  // "Common".
  static Node Standard(std::vector<Node> aUsers, std::vector<Node> aCommon) {
    return Key("/", {Key("Users", std::move(aUsers)), Key("Common", std::move(aCommon)), Key("Version Registry"),
                     Key("Private Arenas")});
  }

  explicit RegFileWriter(const Node& aRoot) {
    bytes.assign(128, 0);
    Put32(0, 0x76644441);
    Put16(4, 1);
    const uint32_t root = Emit(aRoot, "", 0);
    Put32(8, static_cast<uint32_t>(bytes.size()));
    Put32(12, root);
  }
  void Put32(uint32_t aAt, uint32_t aValue) {
    for (int i = 0; i < 4; ++i) bytes[aAt + i] = static_cast<uint8_t>(aValue >> (8 * i));
  }
  void Put16(uint32_t aAt, uint16_t aValue) {
    bytes[aAt] = static_cast<uint8_t>(aValue);
    bytes[aAt + 1] = static_cast<uint8_t>(aValue >> 8);
  }
  void Save(const std::string& aPath) const {
    std::ofstream(aPath, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  }

  std::vector<uint8_t> bytes;
  // Node offsets by path from the root ("Common/Profiles/default").
  std::map<std::string, uint32_t> at;

 private:
  uint32_t Emit(const Node& aNode, const std::string& aPath, uint32_t aParent) {
    const uint32_t self = static_cast<uint32_t>(bytes.size());
    bytes.resize(bytes.size() + 32, 0);
    at[aPath] = self;
    Put32(self, self);
    Put32(self + 4, static_cast<uint32_t>(bytes.size()));
    Put16(self + 8, static_cast<uint16_t>(aNode.name.size() + 1));
    Put16(self + 10, aNode.kind);
    bytes.insert(bytes.end(), aNode.name.begin(), aNode.name.end());
    bytes.push_back(0);
    Put32(self + 28, aParent);
    if (aNode.kind & 0x10) {
      Put32(self + 20, static_cast<uint32_t>(bytes.size()));
      Put32(self + 24, static_cast<uint32_t>(aNode.value.size() + 1));
      bytes.insert(bytes.end(), aNode.value.begin(), aNode.value.end());
      bytes.push_back(0);
      return self;
    }
    const std::string prefix = aPath.empty() ? "" : aPath + "/";
    Put32(self + 16, Chain(aNode.keys, prefix, self));
    Put32(self + 20, Chain(aNode.entries, prefix, self));
    return self;
  }
  uint32_t Chain(const std::vector<Node>& aNodes, const std::string& aPrefix, uint32_t aParent) {
    uint32_t first = 0, prev = 0;
    for (const Node& n : aNodes) {
      const uint32_t off = Emit(n, aPrefix + n.name, aParent);
      if (prev) Put32(prev + 12, off);
      else first = off;
      prev = off;
    }
    return first;
  }
};
