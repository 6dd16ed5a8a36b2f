#pragma once
// The client core's analytics seam, filled by the Vantage SDK: start-up starts its session and
// every reported error goes into it.
#include "core/AnalyticsReporter.h"

namespace ombrixapp {

class VantageReporter final : public ombrix::AnalyticsReporter {
 public:
  void startSession(const platform::String& applicationKey) override;
  void logError(const platform::String& name, const platform::String& message,
                const platform::Exception* exception) override;
};

}  // namespace ombrixapp
