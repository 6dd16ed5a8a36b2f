#pragma once
// What the device says about itself: its unique identifier, name, model and system. One place
// for the shell and for the SDKs (which cannot reach the shell) alike.
//
// The unique identifier is 40 lower-case hexadecimal digits, made at random on first use and
// kept in "<sandbox>/Library/DeviceIdentifier", so it stays the same for an installation and
// differs between installations. The name is the host's name.
// Threads: any thread.
#include <filesystem>

#include "platform/foundation/String.h"

namespace platform {

struct DeviceIdentity {
  String uniqueIdentifier;
  String name = u"Ombrix";
  String model = u"iPhone";
  String localizedModel = u"iPhone";
  String systemName = u"iPhone OS";
  String systemVersion = u"3.1.3";
  // The hardware model name ("hw.machine"), which the analytics SDKs report.
  String machine = u"iPhone2,1";

  // The identity installed by setCurrent(), or else the one made from the sandbox of the
  // first call (reading or creating the stored identifier).
  static DeviceIdentity current();
  // Replaces the identity for the rest of the process (tests, tools).
  static void setCurrent(DeviceIdentity identity);
  // Forgets the current identity; the next current() makes it again from the sandbox.
  static void resetForTesting();

  static std::filesystem::path identifierFilePath();

  bool operator==(const DeviceIdentity&) const = default;
};

}  // namespace platform
