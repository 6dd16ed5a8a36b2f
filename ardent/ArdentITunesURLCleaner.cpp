/*
 * Turns a store link into a plain address on the primary store host. A link already on a store
 * host is cleaned and opened in the constructor, without a request or a delegate call. Other links
 * are requested first, following redirects and remembering the last redirecting address; the end
 * of the request, good or bad, reaches the delegate as a URL.
 */
#include "ardent/ArdentITunesURLCleaner.h"

#include <algorithm>

#include "ardent/ArdentLinkSource.h"
#include "ardent/ArdentSettings.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/ThreadChecker.h"
#include "platform/ui/Application.h"

namespace ombrix {

namespace {

// Compares with both host and authority, so a listed store matches whether or not its entry
// carries a port.
bool onStoreHost(const platform::URL& url) {
  const std::vector<platform::String> stores = ArdentSettings::storeHosts();
  const platform::String authority = url.authority();
  const platform::String host = url.host();
  return std::any_of(stores.begin(), stores.end(), [&](const platform::String& store) {
    return store == host || store == authority;
  });
}

}  // namespace

// The application opens the link itself on the direct path, so a caller should not wait for its
// delegate there.
ArdentITunesURLCleaner::ArdentITunesURLCleaner(platform::URL url,
                                               ArdentITunesURLCleanerDelegate* delegate)
    : userProvidedURL_(std::move(url)), delegate_(delegate) {
  if (!iTunesURLMightHaveRedirects(userProvidedURL_)) {
    platform::Application::shared().openURL(
        cleanITunesURLWithURL(userProvidedURL_).absoluteString(), ardentLinkSource());
    return;
  }
  client_ = std::make_unique<platform::HttpClient>(platform::RunLoop::current());
  platform::HttpRequest request;
  request.cookieJar = platform::CookieJar::kSdk;
  request.source = ardentSource().allowance();
  request.url = platform::toUtf8(userProvidedURL_.absoluteString());
  task_ = client_->start(std::move(request), *this);
}

ArdentITunesURLCleaner::~ArdentITunesURLCleaner() {
  // Ends the request before the members go, as this object is the task's listener.
  task_.reset();
}

bool ArdentITunesURLCleaner::isITunesURL(const platform::URL& url) {
  if (url.scheme() == u"itms") return true;
  const platform::String affiliate = ArdentSettings::affiliateHost();
  return onStoreHost(url) || url.host() == affiliate || url.authority() == affiliate;
}

// Any host outside the store list counts, the affiliate host included.
bool ArdentITunesURLCleaner::iTunesURLMightHaveRedirects(const platform::URL& url) {
  return !onStoreHost(url);
}

platform::URL ArdentITunesURLCleaner::cleanITunesURLWithURL(const platform::URL& url) {
  OMBRIX_CHECK_MAIN_THREAD();
  platform::String text = u"http://" + ArdentSettings::primaryStoreHost() + url.path();
  if (url.hasQuery()) text += u"?" + url.query();
  std::optional<platform::URL> cleaned = platform::URL::parse(text);
  return cleaned ? *cleaned : url;
}

void ArdentITunesURLCleaner::cancel() {
  OMBRIX_CHECK_MAIN_THREAD();
  task_.reset();
}

// Each redirecting response's own address is kept: the last one is what gets cleaned and
// opened, and the request goes on unchanged.
bool ArdentITunesURLCleaner::httpTaskWillRedirect(platform::HttpTask& /*task*/,
                                                  const platform::HttpResponse& redirect,
                                                  platform::HttpRequest& /*next*/) {
  OMBRIX_CHECK_MAIN_THREAD();
  // An address that does not parse leaves the previous one in place.
  if (std::optional<platform::URL> source = platform::URL::parse(platform::fromUtf8(redirect.url)))
    redirectFree_ = *source;
  return true;
}

void ArdentITunesURLCleaner::httpTaskDidFinish(platform::HttpTask& /*task*/) {
  OMBRIX_CHECK_MAIN_THREAD();
  // Without any redirect the user's own URL is cleaned.
  const platform::URL cleaned =
      cleanITunesURLWithURL(redirectFree_ ? *redirectFree_ : userProvidedURL_);
  if (delegate_) delegate_->cleanerDidGenerateURL(*this, cleaned);
}

// On failure the delegate gets the user's URL as given, not cleaned, and any redirects seen are
// ignored.
void ArdentITunesURLCleaner::httpTaskDidFail(platform::HttpTask& /*task*/,
                                             const platform::HttpError& /*error*/) {
  OMBRIX_CHECK_MAIN_THREAD();
  if (delegate_) delegate_->cleanerDidGenerateURL(*this, userProvidedURL_);
}

}  // namespace ombrix
