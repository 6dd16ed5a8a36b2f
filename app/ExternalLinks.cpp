#include "app/ExternalLinks.h"

#include <cstdio>
#include <utility>

#include "core/Tracer.h"
#include "platform/foundation/FileSystem.h"
#include "platform/foundation/StringCase.h"
#include "platform/foundation/URL.h"

namespace ombrixapp {

namespace {

// The desktop's handlers take any scheme, local files and shares among them: a page or an ad
// asking to leave the client only ever opens the web or a mail.
bool desktopMayOpen(const platform::String& url) {
  const std::optional<platform::URL> parsed = platform::URL::parse(url);
  if (!parsed) return false;
  const platform::String scheme = platform::lowerCase(parsed->scheme());
  return scheme == u"http" || scheme == u"https" || scheme == u"mailto";
}

}  // namespace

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
    if (!desktopMayOpen(url)) {
      OMX_LOG_WARN("openURL: not a web or mail address, not opened: %@", url);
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
