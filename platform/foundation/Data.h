#pragma once
// Byte data, as the device's data objects hold it.
#include <cstdint>
#include <string_view>
#include <vector>

namespace platform {

using Data = std::vector<uint8_t>;

inline Data dataFromBytes(std::string_view bytes) {
  return Data(bytes.begin(), bytes.end());
}
inline std::string_view bytesOf(const Data& data) {
  return {reinterpret_cast<const char*>(data.data()), data.size()};
}

}  // namespace platform
