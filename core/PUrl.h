#pragma once
// One page address and whether it opens outside the client ("!page"), with the page's
// text or bytes once loaded.
#include <memory>
#include <optional>

#include "platform/foundation/Data.h"
#include "platform/foundation/URL.h"
#include "platform/foundation/Value.h"

namespace ombrix {

class PUrl {
 public:
  PUrl() = default;
  // A leading "!" is removed and marks the address as opening externally.
  static std::shared_ptr<PUrl> createWithString(const platform::String& text);
  // path resolved against base's address; opens externally when base does.
  static std::shared_ptr<PUrl> createWithRelative(const PUrl& base,
                                                  const platform::String& relativePath);
  // "http://<game host>/p/", made once for the life of the process.
  static std::shared_ptr<PUrl> defaultUrl();

  bool openExternal() const { return openExternal_; }
  void setOpenExternal(bool value) { openExternal_ = value; }
  const std::optional<platform::URL>& url() const { return url_; }
  const platform::Value& content() const { return content_; }  // string or absent
  void setContent(platform::Value text) { content_ = std::move(text); }
  const platform::Value& data() const { return data_; }  // byte data or absent
  void setData(platform::Value bytes) { data_ = std::move(bytes); }

  platform::String fullURL() const;  // empty when there is no address
  bool isLocal() const;              // scheme "local"
  platform::String description() const { return fullURL(); }

 private:
  bool openExternal_ = false;
  std::optional<platform::URL> url_;
  platform::Value content_;
  platform::Value data_;
};

}  // namespace ombrix
