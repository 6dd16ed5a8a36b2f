/*
 * Answers the delegate's questions from one process-wide set of host values. Both setAppId forms
 * end in the same assignment of the whole struct, and the getters read that struct, so instances
 * carry no state of their own and a later call replaces everything an earlier one set.
 */
#include "VazavuDeruded/Core/VazavuDerudedDelegate.h"

namespace ombrix {

namespace {

struct LocalHostValues {
  platform::String appID, password, version;
  std::optional<platform::Color> backGroundColor;
  std::optional<platform::Location> location;
};

// Main thread only, like the delegate that reads it.
LocalHostValues& localHostValues() {
  static LocalHostValues values;
  return values;
}

std::optional<platform::String> localHostText(const platform::String& text) {
  // Text set to "" reads as not answered, the same as text that was never set.
  if (text.empty()) return std::nullopt;
  return text;
}

}  // namespace

void LocalVazavuDerudedInterface::setAppId(platform::String appID, platform::String password,
                                           platform::String version) {
  // The two nullopts also clear a colour or location left by an earlier five-argument call.
  setAppId(std::move(appID), std::move(password), std::move(version), std::nullopt, std::nullopt);
}

void LocalVazavuDerudedInterface::setAppId(platform::String appID, platform::String password,
                                           platform::String version,
                                           std::optional<platform::Color> backGroundColor,
                                           std::optional<platform::Location> location) {
  localHostValues() = {std::move(appID), std::move(password), std::move(version), backGroundColor,
                       location};
}

std::optional<platform::String> LocalVazavuDerudedInterface::appID() {
  return localHostText(localHostValues().appID);
}
std::optional<platform::String> LocalVazavuDerudedInterface::appPassword() {
  return localHostText(localHostValues().password);
}
std::optional<platform::String> LocalVazavuDerudedInterface::appVersion() {
  return localHostText(localHostValues().version);
}
std::optional<std::optional<platform::Color>> LocalVazavuDerudedInterface::adsBackGroundColor() {
  // The return wraps the stored optional in a second one, so the outer one is always engaged: with
  // no colour set the answer is "no colour", not "not answered".
  return localHostValues().backGroundColor;
}
std::optional<platform::Location> LocalVazavuDerudedInterface::coreLocation() {
  return localHostValues().location;
}

}  // namespace ombrix
