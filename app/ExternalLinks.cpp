#include "app/ExternalLinks.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string_view>
#include <utility>
#include <vector>

#include "Ads/AdLinkSources.h"
#include "KestrelWirelessLib/KWLinkSource.h"
#include "VazavuDeruded/Core/RUVLinkSource.h"
#include "analytics/Plexa/PlexaLinkSource.h"
#include "analytics/Vantage/VantageLinkSource.h"
#include "ardent/ArdentLinkSource.h"
#include "core/Tracer.h"
#include "core/orbis/OBLinkSource.h"
#include "halcyon/HCLinkSource.h"
#include "offerwalls/HappyRewards/HRLinkSource.h"
#include "offerwalls/StarPoints/SPLinkSource.h"
#include "platform/foundation/FileSystem.h"
#include "platform/foundation/PercentEscape.h"
#include "platform/foundation/StringCase.h"
#include "platform/foundation/ThreadChecker.h"
#include "platform/foundation/URL.h"
#include "platform/net/HttpText.h"

namespace ombrixapp {

namespace {

// The address as the log shows it: its scheme and host, never its path or query.
platform::String shortForm(const platform::String& url) {
  const std::optional<platform::URL> parsed = platform::URL::parse(url);
  if (!parsed) return u"(not an address)";
  const platform::String scheme = platform::lowerCase(parsed->scheme());
  return parsed->host().empty() ? scheme + u":" : scheme + u"://" + parsed->host();
}

// The headers a mail link may carry: the composer's addressees, subject and text, nothing that
// asks it to do more (attach a file, set other headers). Names compare in any case.
bool isAllowedMailHeader(std::string_view name) {
  static constexpr std::string_view kAllowed[] = {"to", "cc", "bcc", "subject", "body"};
  return std::ranges::any_of(kAllowed, [&](std::string_view allowed) {
    return platform::equalsIgnoringAsciiCase(name, allowed);
  });
}

// Read as a mail composer reads it: the query after the first '?', split on '&', each name
// decoded once. Composers that also split on ';' would take "body=x;attach=y" as two headers,
// so a ';' piece that names a header must name an allowed one too; without '=' it is text of
// the value before. Escaped separators stay inside their value, as the share mails need.
bool hasOnlyAllowedMailHeaders(const platform::String& url) {
  const std::string text = platform::toUtf8(url);
  const size_t query = text.find('?');
  // The address decoded is an address still, never a second query.
  if (platform::percentDecode(platform::fromUtf8(text.substr(0, query))).find('?') !=
      std::string::npos)
    return false;
  if (query == std::string::npos) return true;
  std::string_view rest = std::string_view(text).substr(query + 1);
  bool afterSemicolon = false;
  while (true) {
    const size_t end = rest.find_first_of("&;");
    const std::string_view piece = rest.substr(0, end);
    const size_t equals = piece.find('=');
    if (!piece.empty() && (equals != std::string_view::npos || !afterSemicolon) &&
        !isAllowedMailHeader(
            platform::percentDecode(platform::fromUtf8(std::string(piece.substr(0, equals))))))
      return false;
    if (end == std::string_view::npos) return true;
    afterSemicolon = rest[end] == ';';
    rest = rest.substr(end + 1);
  }
}

// Openings allowed now to one source: `burst` at once, refilled one each `interval`.
class OpeningPace {
 public:
  OpeningPace(platform::Clock& clock, double burst, double interval)
      : clock_(clock),
        burst_(burst),
        interval_(interval),
        tokens_(burst),
        last_(clock.monotonic()) {}
  bool take() {
    const double now = clock_.monotonic();
    tokens_ = std::min(burst_, tokens_ + (now - last_) / interval_);
    last_ = now;
    if (tokens_ < 1) return false;
    tokens_ -= 1;
    return true;
  }

 private:
  platform::Clock& clock_;
  double burst_;
  double interval_;
  double tokens_;
  double last_;
};

// Each source's pace and the log of its refusals: at most one line a
// kExternalLinkRefusalLogInterval, which counts the refusals left unsaid before it.
class SourceGates {
 public:
  explicit SourceGates(platform::Clock& clock) : clock_(clock) {}
  // A source's pace starts full the first time it asks, as it would have from the start.
  bool take(platform::LinkSource source, const platform::LinkSourceTerms& terms) {
    std::optional<OpeningPace>& pace = slot(paces_, source);
    if (!pace) pace.emplace(clock_, terms.burst, terms.interval);
    return pace->take();
  }
  void refused(platform::LinkSource source, std::string_view reason, const platform::String& url) {
    Refusals& log = slot(refusals_, source);
    const double now = clock_.monotonic();
    if (log.lastLine && now - *log.lastLine < kExternalLinkRefusalLogInterval) {
      ++log.unsaid;
      return;
    }
    const platform::String name(platform::linkSourceName(source));
    if (log.unsaid > 0) {
      OMX_LOG_WARN("openURL: %@, not opened: %@ (from %@; %d more refused from it since)",
                   platform::fromUtf8(std::string(reason)), shortForm(url), name, log.unsaid);
    } else {
      OMX_LOG_WARN("openURL: %@, not opened: %@ (from %@)", platform::fromUtf8(std::string(reason)),
                   shortForm(url), name);
    }
    log.lastLine = now;
    log.unsaid = 0;
  }

 private:
  struct Refusals {
    std::optional<double> lastLine;
    int32_t unsaid = 0;
  };
  template <class T>
  static T& slot(std::vector<T>& table, platform::LinkSource source) {
    if (table.size() <= source.index()) table.resize(source.index() + 1);
    return table[source.index()];
  }
  platform::Clock& clock_;
  std::vector<std::optional<OpeningPace>> paces_;
  std::vector<Refusals> refusals_;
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
  if (scheme == u"mailto" && !hasOnlyAllowedMailHeaders(url))
    return "a mail with a header other than to, cc, bcc, subject or body";
  return std::nullopt;
}

void registerLinkSources() {
  // Our screens and our pages open links of their own (an answer, a page's "openexternal") at
  // their pace alone; every SDK's link needs a person's tap of its content.
  constexpr platform::LinkSourceTerms kOwn{
      .needsTouch = false, .burst = kExternalLinkBurst, .interval = kExternalLinkInterval};
  constexpr platform::LinkSourceTerms kSdk{
      .needsTouch = true, .burst = kExternalLinkBurst, .interval = kExternalLinkInterval};
  for (const platform::LinkSource own :
       {platform::LinkSource::ClientScreens, platform::LinkSource::ClientPages})
    platform::setLinkSourceTerms(own, kOwn);
  for (const platform::LinkSource sdk : sdkLinkSources()) platform::setLinkSourceTerms(sdk, kSdk);
}

std::vector<platform::LinkSource> sdkLinkSources() {
  return {ombrix::kestrelMarkupLinkSource(), ombrix::plexaMarkupLinkSource(),
          ombrix::ardentLinkSource(),        ombrix::happyRewardsLinkSource(),
          ombrix::halcyonLinkSource(),       ombrix::kestrelLinkSource(),
          ombrix::orbisLinkSource(),         ombrix::plexaLinkSource(),
          ombrix::rezizaLinkSource(),        ombrix::starPointsLinkSource(),
          ombrix::vantageLinkSource(),       ombrix::vazavuLinkSource(),
          ombrix::zorvoLinkSource()};
}

platform::Application::OpenURLHandler externalLinkHandler(
    DesktopLauncher launcher, std::optional<std::filesystem::path> record, platform::Clock& clock) {
  registerLinkSources();
  return [launcher = std::move(launcher), record = std::move(record),
          gates = std::make_shared<SourceGates>(clock)](const platform::String& url,
                                                        platform::LinkSource source) {
    OMBRIX_CHECK_MAIN_THREAD();
    if (const std::optional<std::string> refusal = externalLinkRefusal(url)) {
      gates->refused(source, *refusal, url);
      return false;
    }
    // A source the application gave no terms has no pace to keep: nothing of it leaves.
    const std::optional<platform::LinkSourceTerms> terms = platform::linkSourceTerms(source);
    if (!terms) {
      gates->refused(source, "its source has no terms", url);
      return false;
    }
    // Checked before the pace: a link refused here takes nothing from it. The grant is used
    // up once the pace lets the link go.
    platform::Application& app = platform::Application::shared();
    const bool needsTap = terms->needsTouch;
    if (needsTap && !app.hasLinkGrant(source)) {
      gates->refused(source, "no tap of its content just before", url);
      return false;
    }
    if (!gates->take(source, *terms)) {
      gates->refused(source, "too many links at once", url);
      return false;
    }
    if (needsTap) app.takeLinkGrant(source);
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
