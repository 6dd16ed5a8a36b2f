#pragma once
// The application's names from its bundle's information dictionary, read once.
// Threads: the main thread.
#include <optional>

#include "platform/foundation/String.h"

namespace ombrix {

class ArdentAppData {
 public:
  static ArdentAppData& sharedAppData();
  static void resetForTesting();

  // "CFBundleDisplayName", "CFBundleName", "CFBundleIdentifier"; absent when not text.
  const std::optional<platform::String>& bundleDisplayName() const { return displayName_; }
  const std::optional<platform::String>& bundleName() const { return name_; }
  const std::optional<platform::String>& bundleIdentifier() const { return identifier_; }

 private:
  ArdentAppData();
  std::optional<platform::String> displayName_, name_, identifier_;
};

}  // namespace ombrix
