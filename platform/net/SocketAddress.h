#pragma once
// A socket address of any family, kept by value.
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstdint>
#include <optional>

namespace platform {

struct SocketAddress {
  sockaddr_storage storage{};
  socklen_t length = 0;

  const sockaddr* get() const { return reinterpret_cast<const sockaddr*>(&storage); }
  int family() const { return length ? storage.ss_family : AF_UNSPEC; }
  // Port in host order; 0 for families without one.
  uint16_t port() const;
  // IPv4 address in host order; 0 unless the address is IPv4.
  uint32_t ipv4() const;

  // An AF_INET address from host-order address and port.
  static SocketAddress fromIPv4(uint32_t address, uint16_t port);
  // Copies a system address; nullopt when it is empty or too long.
  static std::optional<SocketAddress> from(const sockaddr* address, socklen_t length);
};

}  // namespace platform
