/*
 * Forwards each call to the shared controller or messenger and does nothing when that instance
 * comes back null. Event logging alone adds work of its own, testing the level before it prints
 * and stores.
 */
#include "analytics/Plexa/Plexa.h"

#include "analytics/Plexa/PlexaController.h"
#include "analytics/Plexa/PlexaMessenger.h"
#include "platform/foundation/Console.h"
#include "platform/foundation/Format.h"

namespace ombrix {

void Plexa::start() {
  PlexaController::getInstance();
}

void Plexa::sync() {
  if (auto messenger = PlexaMessenger::getInstance()) messenger->sync();
}

void Plexa::updateLocation(const platform::Location& location) {
  if (auto controller = PlexaController::getInstance()) controller->updateLocation(location);
}

void Plexa::logEventWithLevel(int32_t level, const platform::String& processName,
                              const platform::String& eventName,
                              const platform::String& description, bool stop) {
  auto controller = PlexaController::getInstance();
  // Levels below the configured one are neither printed nor stored: with a log level of 3, a 2
  // returns here and a 3 goes on.
  if (!controller || level < controller->logLevel()) return;
  platform::consoleLog(platform::format(u"%@, %@: %@", processName, eventName, description));
  controller->saveDictionary(
      PlexaController::eventRecord(level, processName, eventName, description, stop), u"q");
}

}  // namespace ombrix
