/*
 * Builds page addresses from plain text or relative to another page, and answers simple questions
 * about the parsed result. The address is parsed once, at creation, and the later queries accept
 * an object that has none.
 */
#include "core/PUrl.h"

#include "core/OmbrixHost.h"
#include "platform/foundation/Format.h"
#include "platform/foundation/Mutex.h"

namespace ombrix {

std::shared_ptr<PUrl> PUrl::createWithString(const platform::String& text) {
  auto p = std::make_shared<PUrl>();
  platform::StringView rest = text;
  if (!rest.empty() && rest.front() == u'!') {
    rest.remove_prefix(1);
    p->openExternal_ = true;
  }
  p->url_ = platform::URL::parse(rest);
  return p;
}

std::shared_ptr<PUrl> PUrl::createWithRelative(const PUrl& base,
                                               const platform::String& relativePath) {
  auto p = std::make_shared<PUrl>();
  p->openExternal_ = base.openExternal_;
  p->url_ = base.url_ ? platform::URL::resolve(relativePath, *base.url_)
                      : platform::URL::parse(relativePath);
  return p;
}

std::shared_ptr<PUrl> PUrl::defaultUrl() {
  static platform::Mutex mutex;
  static std::shared_ptr<PUrl> instance;
  // The lock covers both the test and the creation, so concurrent first callers share one
  // instance.
  platform::MutexLock lock(mutex);
  if (!instance) instance = createWithString(platform::format("http://%@/p/", ombrixHost()));
  return instance;
}

platform::String PUrl::fullURL() const {
  return url_ ? url_->absoluteString() : platform::String();
}

bool PUrl::isLocal() const {
  return url_ && url_->scheme() == u"local";
}

}  // namespace ombrix
