#pragma once
// A URL as RFC 3986 cuts it: scheme, authority, path, query and fragment, with relative
// references resolved against a base. The text is kept as given (no percent-decoding).
#include <optional>

#include "platform/foundation/String.h"

namespace platform {

class URL {
 public:
  URL() = default;
  // Absent when the text is not a URL reference (contains spaces or control characters).
  static std::optional<URL> parse(StringView text);
  // The reference resolved against base (RFC 3986 section 5.2); absent when text is
  // not a URL reference.
  static std::optional<URL> resolve(StringView reference, const URL& base);

  const String& scheme() const { return scheme_; }  // lower-case, empty when relative
  bool hasAuthority() const { return hasAuthority_; }
  const String& authority() const { return authority_; }
  String host() const;  // without user info and port
  int port() const;     // -1 when not given
  const String& path() const { return path_; }
  bool hasQuery() const { return hasQuery_; }
  const String& query() const { return query_; }
  bool hasFragment() const { return hasFragment_; }
  const String& fragment() const { return fragment_; }
  bool isAbsolute() const { return !scheme_.empty(); }

  String absoluteString() const;
  String description() const { return absoluteString(); }
  bool operator==(const URL& other) const { return absoluteString() == other.absoluteString(); }

 private:
  String scheme_, authority_, path_, query_, fragment_;
  bool hasAuthority_ = false, hasQuery_ = false, hasFragment_ = false;
};

// RFC 3986 remove_dot_segments.
String removeDotSegments(StringView path);

}  // namespace platform
