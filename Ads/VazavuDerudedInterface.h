#pragma once
// The application's delegate object for the offer SDK: what the SDK reads once, when its
// facade is first made. Header-only, so that hosts of the SDK's screens can use it alone.
#include <optional>

#include "VazavuDeruded/Core/VazavuDerudedDelegate.h"
#include "platform/foundation/Console.h"

namespace ombrix {

// The application's answers to the offer SDK's start-up questions.
class VazavuDerudedInterface final : public VazavuDerudedDelegate {
 public:
  static constexpr const char16_t* kAppID = u"a7e2f4c9-1b38-4d60-9e5f-c3081d7b62e4";
  static constexpr const char16_t* kAppPassword = u"d41c7e05-96ab-4f3e-8c27-5b0e91f6a3d8";

  ~VazavuDerudedInterface() override { platform::consoleLog(u"myapp dealloc"); }
  std::optional<platform::String> appID() override { return platform::String(kAppID); }
  std::optional<platform::String> appPassword() override { return platform::String(kAppPassword); }
  std::optional<platform::String> appVersion() override { return platform::String(u"1.0"); }
  // Answered, with no code.
  std::optional<std::optional<platform::String>> tallyMediaAppId() override {
    return std::optional<platform::String>();
  }
};

}  // namespace ombrix
