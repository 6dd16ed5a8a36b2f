/*
 * Reads and builds socket addresses in raw system storage, converting between network order there
 * and host order at the interface.
 */
#include "platform/net/SocketAddress.h"

#include <arpa/inet.h>

#include <cstring>

namespace platform {

uint16_t SocketAddress::port() const {
  // The family alone is not enough: an AF_INET address copied with a length of 4 lacks the full
  // structure, so it yields 0.
  if (family() == AF_INET && length >= sizeof(sockaddr_in))
    return ntohs(reinterpret_cast<const sockaddr_in*>(&storage)->sin_port);
  if (family() == AF_INET6 && length >= sizeof(sockaddr_in6))
    return ntohs(reinterpret_cast<const sockaddr_in6*>(&storage)->sin6_port);
  return 0;
}

uint32_t SocketAddress::ipv4() const {
  if (family() != AF_INET || length < sizeof(sockaddr_in)) return 0;
  return ntohl(reinterpret_cast<const sockaddr_in*>(&storage)->sin_addr.s_addr);
}

SocketAddress SocketAddress::fromIPv4(uint32_t address, uint16_t port) {
  SocketAddress result;
  auto* in = reinterpret_cast<sockaddr_in*>(&result.storage);
  in->sin_family = AF_INET;
  in->sin_port = htons(port);
  in->sin_addr.s_addr = htonl(address);
  result.length = sizeof(sockaddr_in);
  return result;
}

std::optional<SocketAddress> SocketAddress::from(const sockaddr* address, socklen_t length) {
  // The upper bound keeps the copy below inside the fixed storage.
  if (!address || length == 0 || length > sizeof(sockaddr_storage)) return std::nullopt;
  SocketAddress result;
  std::memcpy(&result.storage, address, length);
  result.length = length;
  return result;
}

}  // namespace platform
