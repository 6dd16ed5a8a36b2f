/*
 * Builds the device's identity on first demand and holds it for the process under one mutex. The
 * first call to current() takes the identifier from the sandbox file, or generates and stores one
 * when the file holds none that is well formed, and adds the host's name. An identity installed
 * beforehand is returned as it is, and the file is then neither read nor created.
 */
#include "platform/foundation/DeviceIdentity.h"

#include <unistd.h>

#include <optional>
#include <random>
#include <string>

#include "platform/foundation/Console.h"
#include "platform/foundation/FileSystem.h"
#include "platform/foundation/Mutex.h"

namespace platform {

namespace {

constexpr size_t kIdentifierDigits = 40;

Mutex gIdentityMutex;
std::optional<DeviceIdentity> gCurrent GUARDED_BY(gIdentityMutex);

bool isIdentifier(std::string_view text) {
  if (text.size() != kIdentifierDigits) return false;
  for (char c : text)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

String storedOrNewIdentifier() {
  const fs::path path = DeviceIdentity::identifierFilePath();
  if (std::optional<Data> bytes = readFileContents(path)) {
    std::string_view text = bytesOf(*bytes);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.remove_suffix(1);
    if (isIdentifier(text)) return fromAscii(text);
    consoleLog(
        format(u"DeviceIdentity: replacing the malformed identifier in %@", stringFromPath(path)));
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::random_device random;
  std::string id;
  while (id.size() < kIdentifierDigits) {
    // Each 32-bit draw gives eight digits, lowest four bits first, so five draws make the 40: a
    // draw of 0x1f gives "f1000000".
    const uint32_t bits = random();
    for (int shift = 0; shift < 32 && id.size() < kIdentifierDigits; shift += 4)
      id += kHex[(bits >> shift) & 15];
  }
  // A failed store is only logged: the new identifier still serves this process, but a later one
  // finds nothing usable and makes another.
  if (!createDirectories(path.parent_path()) ||
      !writeFileAtomically(path, dataFromBytes(id + "\n")))
    consoleLog(format(u"DeviceIdentity: cannot store the identifier in %@", stringFromPath(path)));
  return fromAscii(id);
}

DeviceIdentity hostIdentity() {
  DeviceIdentity identity;
  identity.uniqueIdentifier = storedOrNewIdentifier();
  char host[256] = {};
  // The last byte of the zeroed buffer is not offered, so a cut name still ends in a null. On
  // failure or an empty name the default name stays.
  if (::gethostname(host, sizeof host - 1) == 0 && host[0]) identity.name = fromUtf8(host);
  return identity;
}

}  // namespace

DeviceIdentity DeviceIdentity::current() {
  MutexLock lock(gIdentityMutex);
  if (!gCurrent) gCurrent = hostIdentity();
  return *gCurrent;
}

void DeviceIdentity::setCurrent(DeviceIdentity identity) {
  MutexLock lock(gIdentityMutex);
  gCurrent = std::move(identity);
}

void DeviceIdentity::resetForTesting() {
  MutexLock lock(gIdentityMutex);
  gCurrent.reset();
}

fs::path DeviceIdentity::identifierFilePath() {
  return sandboxRoot() / "Library" / "DeviceIdentifier";
}

}  // namespace platform
