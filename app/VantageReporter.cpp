/*
 * Passes the client's analytics calls straight to the static VantageAPI functions, keeping no
 * state of its own; the exception pointer goes through as received.
 */
#include "app/VantageReporter.h"

#include "analytics/Vantage/VantageAPI.h"

namespace ombrixapp {

void VantageReporter::startSession(const platform::String& applicationKey) {
  ombrix::VantageAPI::startSession(applicationKey);
}

void VantageReporter::logError(const platform::String& name, const platform::String& message,
                               const platform::Exception* exception) {
  ombrix::VantageAPI::logError(name, message, exception);
}

}  // namespace ombrixapp
