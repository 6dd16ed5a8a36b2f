#pragma once
// Where the SDKs inside the client send their traffic. Each SDK's hosts default to names under
// ".invalid"; `ombrix --sdk-server HOST:PORT` points every one of them at one plain-HTTP server
// (tests, local runs), keeping each service's own paths. An SDK added to the client adds its
// setters to pointAllAt().
#include <cstdint>
#include <string>

namespace ombrixapp {

struct SdkHosts {
  static void pointAllAt(const std::string& host, uint16_t port);
};

}  // namespace ombrixapp
