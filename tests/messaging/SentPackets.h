#pragma once
// What the messenger's tests read of the application's send queue, and how they write packets.
#include <cstdint>
#include <initializer_list>
#include <set>
#include <vector>

#include "core/delegate/SendQueue.h"
#include "platform/foundation/Value.h"

namespace messagingtest {

inline platform::Value packet(std::initializer_list<platform::Value> items) {
  return platform::Value::array(items);
}

// The packets the send queue held, without keep-alives (9999) and the commands named.
class SentPackets : public ombrix::PacketOutlet {
 public:
  explicit SentPackets(std::initializer_list<int32_t> skipped = {}) : skipped_(skipped) {
    skipped_.insert(9999);
  }
  bool isValid() const override { return true; }
  bool sendOmbrixData(const platform::Value& p) override {
    if (!skipped_.contains(p[0].intValue())) packets.push_back(p);
    return true;
  }
  bool sendDataInBuffer() override { return true; }

  platform::Array packets;

 private:
  std::set<int32_t> skipped_;
};

}  // namespace messagingtest
