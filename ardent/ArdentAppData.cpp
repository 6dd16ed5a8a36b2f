#include "ardent/ArdentAppData.h"

#include <memory>
#include <mutex>

#include "platform/bundle/Bundle.h"

namespace ombrix {

namespace {

std::mutex& appDataMutex() {
  static std::mutex mutex;
  return mutex;
}
std::unique_ptr<ArdentAppData>& appDataInstance() {
  static std::unique_ptr<ArdentAppData> instance;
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

ArdentAppData& ArdentAppData::sharedAppData() {
  std::lock_guard<std::mutex> lock(appDataMutex());
  if (!appDataInstance()) appDataInstance().reset(new ArdentAppData());
  return *appDataInstance();
}

void ArdentAppData::resetForTesting() {
  std::lock_guard<std::mutex> lock(appDataMutex());
  appDataInstance().reset();
}

}  // namespace ombrix
