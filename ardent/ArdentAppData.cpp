/*
 * Reads three text entries of the bundle's information dictionary into one object, built on first
 * use and then shared by later callers.
 */
#include "ardent/ArdentAppData.h"

#include <memory>

#include "platform/bundle/Bundle.h"
#include "platform/foundation/Mutex.h"

namespace ombrix {

namespace {

// A function-local static, so the guard exists before its first use whatever the order of static
// initialisation.
platform::Guarded<std::unique_ptr<ArdentAppData>>& appDataInstance() {
  static platform::Guarded<std::unique_ptr<ArdentAppData>> instance;
  return instance;
}

std::optional<platform::String> infoText(platform::StringView key) {
  const platform::Value value = platform::Bundle::objectForInfoDictionaryKey(key);
  if (!value.isString()) return std::nullopt;
  return value.string();
}

}  // namespace

ArdentAppData::ArdentAppData()
    : displayName_(infoText(u"CFBundleDisplayName")),
      name_(infoText(u"CFBundleName")),
      identifier_(infoText(u"CFBundleIdentifier")) {}

// Building happens under the guard; the returned reference is valid only until resetForTesting
// destroys the object.
ArdentAppData& ArdentAppData::sharedAppData() {
  return appDataInstance().with([](std::unique_ptr<ArdentAppData>& instance) -> ArdentAppData& {
    if (!instance) instance.reset(new ArdentAppData());
    return *instance;
  });
}

void ArdentAppData::resetForTesting() {
  appDataInstance().with([](std::unique_ptr<ArdentAppData>& instance) { instance.reset(); });
}

}  // namespace ombrix
