#include "app/ExternalLinks.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string_view>
#include <utility>

#include "core/Tracer.h"
#include "platform/foundation/FileSystem.h"
#include "platform/foundation/PercentEscape.h"
#include "platform/foundation/StringCase.h"
#include "platform/foundation/URL.h"

namespace ombrixapp {

namespace {

// The address as the log shows it: its scheme and host, never its path or query.
platform::String shortForm(const platform::String& url) {
  const std::optional<platform::URL> parsed = platform::URL::parse(url);
  if (!parsed) return u"(not an address)";
  const platform::String scheme = platform::lowerCase(parsed->scheme());
  return parsed->host().empty() ? scheme + u":" : scheme + u"://" + parsed->host();
}

// Mail composers take "attach=" and "attachment=" (any case, escaped once or more) as files to
// attach: a link naming a header that begins so is refused whole. The separators may be
// escaped too, so the text is decoded until it no longer changes before it is split.
bool asksToAttach(const platform::String& url) {
  std::string text = platform::toUtf8(platform::lowerCase(url));
  for (int round = 0; round < 8; ++round) {
    std::string decoded = platform::percentDecode(platform::fromUtf8(text));
    if (decoded == text) break;
    text = platform::toUtf8(platform::lowerCase(platform::fromUtf8(decoded)));
  }
  std::string_view rest(text);
  while (!rest.empty()) {
    const size_t end = rest.find_first_of("?&;");
    std::string_view part = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    part = part.substr(0, part.find('='));
    const size_t first = part.find_first_not_of(" \t\r\n+");
    if (first != std::string_view::npos && part.substr(first).starts_with("attach")) return true;
  }
  return false;
}

// Openings allowed now: kExternalLinkBurst at once, refilled one each interval.
class OpeningPace {
 public:
  explicit OpeningPace(platform::Clock& clock)
      : clock_(clock), tokens_(kExternalLinkBurst), last_(clock.monotonic()) {}
  bool take() {
    const double now = clock_.monotonic();
    tokens_ = std::min(kExternalLinkBurst, tokens_ + (now - last_) / kExternalLinkInterval);
    last_ = now;
    if (tokens_ < 1) return false;
    tokens_ -= 1;
    return true;
  }

 private:
  platform::Clock& clock_;
  double tokens_;
  double last_;
};

}  // namespace

std::optional<std::string> externalLinkRefusal(const platform::String& url) {
  if (platform::toUtf8(url).size() > kMaxExternalLinkLength) return "longer than a link may be";
  const std::optional<platform::URL> parsed = platform::URL::parse(url);
  if (!parsed) return "not an address";
  // The desktop's handlers take any scheme, local files and shares among them: a page or an ad
  // asking to leave the client only ever opens the web or a mail.
  const platform::String scheme = platform::lowerCase(parsed->scheme());
  if (scheme != u"http" && scheme != u"https" && scheme != u"mailto")
    return "not a web or mail address";
  if (scheme == u"mailto" && asksToAttach(url)) return "a mail that attaches a file";
  return std::nullopt;
}

std::function<bool(const platform::String&)> externalLinkHandler(
    DesktopLauncher launcher, std::optional<std::filesystem::path> record, platform::Clock& clock) {
  return [launcher = std::move(launcher), record = std::move(record),
          pace = std::make_shared<OpeningPace>(clock)](const platform::String& url) {
    if (const std::optional<std::string> refusal = externalLinkRefusal(url)) {
      OMX_LOG_WARN("openURL: %@, not opened: %@", platform::fromUtf8(*refusal), shortForm(url));
      return false;
    }
    if (!pace->take()) {
      OMX_LOG_WARN("openURL: too many links at once, not opened: %@", shortForm(url));
      return false;
    }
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
      OMX_LOG_WARN("openURL: no display, not opened: %@", shortForm(url));
      return false;
    }
    std::string error;
    if (!launcher(url, error)) {
      OMX_LOG_WARN("openURL: the desktop opens nothing for %@ (%@)", shortForm(url),
                   platform::fromUtf8(error));
      return false;
    }
    OMX_LOG_WARN("openURL: opened %@ with the desktop's handler", shortForm(url));
    return true;
  };
}

}  // namespace ombrixapp
