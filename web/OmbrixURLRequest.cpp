#include "web/OmbrixURLRequest.h"

#include <algorithm>

#include "core/Tracer.h"
#include "web/OmbrixWebCache.h"

namespace ombrix {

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
  embedded_.clear();
  return cache.newLocalReferenceCSSContent(content_, url(), true, this);
}

platform::String OmbrixCSSRequest::newConvertedContent(OmbrixWebCache& cache) {
  return cache.newLocalReferenceCSSContent(content_, url(), true, this);
}

}  // namespace ombrix
