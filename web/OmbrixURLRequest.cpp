/*
 * Decides whether an address belongs to the network's own web host, and tracks which resources a
 * fetched stylesheet still waits for. A CSS request passes itself to the cache as the convert
 * delegate, so the cache's rewriting reports hits and misses back to it and the list changes
 * during the conversion. The text is kept from the first conversion, so a later one needs no new
 * fetch.
 */
#include "web/OmbrixURLRequest.h"

#include <algorithm>

#include "core/Tracer.h"
#include "web/OmbrixWebCache.h"

namespace ombrix {

namespace {

int effectivePort(const platform::URL& url) {
  if (url.port() >= 0) return url.port();
  if (url.scheme() == u"http") return 80;
  if (url.scheme() == u"https") return 443;
  return -1;
}

bool sameHost(const platform::String& a, const platform::String& b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char16_t x, char16_t y) {
    const auto lower = [](char16_t c) { return c >= u'A' && c <= u'Z' ? char16_t(c + 32) : c; };
    return lower(x) == lower(y);
  });
}

}  // namespace

bool isUnderWebPrefix(const platform::URL& url, platform::StringView webPrefix) {
  const std::optional<platform::URL> prefix = platform::URL::parse(webPrefix);
  return prefix && isAtWebOrigin(url, webPrefix) &&
         platform::StringView(url.path()).starts_with(prefix->path());
}

bool isAtWebOrigin(const platform::URL& url, platform::StringView webPrefix) {
  const std::optional<platform::URL> prefix = platform::URL::parse(webPrefix);
  // Without this, two addresses lacking a host could pass the comparison below, with empty hosts
  // and port -1 on both sides.
  if (!prefix || !prefix->hasAuthority() || prefix->host().empty() || !url.hasAuthority())
    return false;
  return url.scheme() == prefix->scheme() && sameHost(url.host(), prefix->host()) &&
         effectivePort(url) == effectivePort(*prefix);
}

void OmbrixCSSRequest::cacheHit(const platform::URL& url) {
  auto it = std::find(embedded_.begin(), embedded_.end(), url);
  if (it != embedded_.end()) embedded_.erase(it);
}

void OmbrixCSSRequest::cacheMissed(const platform::URL& url) {
  if (std::find(embedded_.begin(), embedded_.end(), url) == embedded_.end())
    embedded_.push_back(url);
}

platform::String OmbrixCSSRequest::newInitialConvertedContent(const platform::Data& data,
                                                              OmbrixWebCache& cache) {
  const std::string_view bytes = platform::bytesOf(data);
  content_ = platform::fromUtf8(bytes);
  if (platform::toUtf8(content_) != bytes) OMX_LOG_WARN("newInitialConvertedContent");
  hasContent_ = true;
  // The rewriting below refills the list through cacheMissed.
  embedded_.clear();
  return cache.newLocalReferenceCSSContent(content_, url(), true, this);
}

platform::String OmbrixCSSRequest::newConvertedContent(OmbrixWebCache& cache) {
  return cache.newLocalReferenceCSSContent(content_, url(), true, this);
}

}  // namespace ombrix
