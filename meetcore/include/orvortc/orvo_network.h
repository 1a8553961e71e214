// Network object of a meeting. It offers no operation: the meeting owns it, and its callback type
// exists for classes that implement it; the core never calls it.
#pragma once

#include <cstdint>

namespace orvortc {

class OrvoNetwork {
 public:
  class Callback {
   public:
    virtual void onNetworkTestComplete(int32_t a, int32_t b, int32_t c, int32_t d) { (void)a, (void)b, (void)c, (void)d; }
    virtual ~Callback() = default;
  };

 protected:
  virtual ~OrvoNetwork() = default;
};

}  // namespace orvortc
