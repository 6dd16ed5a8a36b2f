/*
 * Connects the crash reporter to the client: one method enables it, the other delivers the log of
 * an earlier crash. Delivery loads the pending file, compresses it, sends it in a packet with the
 * device's details and then deletes it. Both use the shared reporter, and the failures they handle
 * end in a warning.
 */
#include "core/CrashReporter/OMXCrashReport.h"

#include <mutex>

#include "core/CrashReporter/CKCrashReporter.h"
#include "core/DataCategories.h"
#include "core/OmbrixClient.h"
#include "core/OmbrixCmd.h"
#include "core/OmbrixPacket.h"
#include "core/Tracer.h"
#include "platform/foundation/DeviceIdentity.h"
#include "platform/foundation/Exception.h"
#include "platform/foundation/FileSystem.h"

namespace ombrix {

std::shared_ptr<OMXCrashReport> OMXCrashReport::sharedInstance() {
  static std::mutex mutex;
  static std::shared_ptr<OMXCrashReport> instance;
  std::lock_guard<std::mutex> lock(mutex);
  if (!instance) instance.reset(new OMXCrashReport());
  return instance;
}

// A false answer and a raised exception both end in the same warning, with the exception's name
// and reason turned into an error.
void OMXCrashReport::injectCrashReport() {
  platform::Error error;
  try {
    if (CKCrashReporter::sharedReporter()->enableCrashReporter(&error)) return;
  } catch (const platform::Exception& e) {
    // Enabled already: the reporter raises; the launch goes on.
    error = platform::Error(e.name(), 0, e.reason());
  }
  OMX_LOG_WARN("failed to enable crash reporter %@", error);
}

void OMXCrashReport::sendCrashReport() {
  const std::shared_ptr<CKCrashReporter> reporter = CKCrashReporter::sharedReporter();
  if (reporter->hasPendingCrashReport()) {
    platform::Error error;
    if (std::optional<platform::Data> log = reporter->loadPendingCrashReportData(&error)) {
      if (std::optional<platform::Data> deflated = newZlibDeflate(*log)) {
        const platform::DeviceIdentity device = platform::DeviceIdentity::current();
        OmbrixPacket packet(ClientCmd::kCmdCrashReport);
        // The values are added in a fixed order, with the compressed log last.
        packet.addObjects({platform::Value(platform::bundleIdentifier()),
                           platform::Value(device.uniqueIdentifier), platform::Value(device.name),
                           platform::Value(device.model), platform::Value(device.systemName),
                           platform::Value(device.systemVersion),
                           platform::Value(std::move(*deflated))});
        ombrixClient().sendPacket(packet);
      } else {
        OMX_LOG_WARN("Could not compress crash report");
      }
    } else {
      OMX_LOG_WARN("Could not load crash report: %@", error);
    }
  }
  // Reached whether or not a packet went out, so a log that cannot be loaded or compressed is not
  // tried again at every launch. With nothing pending it has no effect.
  reporter->purgePendingCrashReport();
}

}  // namespace ombrix
