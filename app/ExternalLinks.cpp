#include "app/ExternalLinks.h"

#include <cstdio>
#include <utility>

#include "core/Tracer.h"
#include "platform/foundation/FileSystem.h"

namespace ombrixapp {

std::function<bool(const platform::String&)> externalLinkHandler(
    DesktopLauncher launcher, std::optional<std::filesystem::path> record) {
  return [launcher = std::move(launcher), record = std::move(record)](const platform::String& url) {
    if (record) {
      // Appended and closed each time: the reader may look while the client runs.
      std::FILE* file = std::fopen(record->c_str(), "a");
      if (!file) {
        OMX_LOG_ERROR("openURL: cannot write %@", platform::stringFromPath(*record));
        return false;
      }
      const std::string line = platform::toUtf8(url) + "\n";
      const bool written = std::fwrite(line.data(), 1, line.size(), file) == line.size();
      return std::fclose(file) == 0 && written;
    }
    if (!launcher) {
      OMX_LOG_WARN("openURL: no display, not opened: %@", url);
      return false;
    }
    std::string error;
    if (!launcher(url, error)) {
      OMX_LOG_WARN("openURL: the desktop opens nothing for %@ (%@)", url,
                   platform::fromUtf8(error));
      return false;
    }
    OMX_LOG_WARN("openURL: opened %@ with the desktop's handler", url);
    return true;
  };
}

}  // namespace ombrixapp
