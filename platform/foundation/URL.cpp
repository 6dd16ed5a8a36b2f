/*
 * Cuts a URL reference into parts, joins a relative one to a base and writes the parts back as
 * text. The flags beside authority, query and fragment tell an empty part from an absent one, so
 * "a?" and "a" stay different through parse, resolve and absoluteString. host and port cut the
 * stored authority anew on each call.
 */
#include "platform/foundation/URL.h"

namespace platform {

namespace {
bool isSchemeChar(char16_t c, bool first) {
  const bool alpha = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
  if (first) return alpha;
  return alpha || (c >= u'0' && c <= u'9') || c == u'+' || c == u'-' || c == u'.';
}

String lower(StringView s) {
  String out(s);
  for (auto& c : out)
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c + 32);
  return out;
}

String mergePaths(const URL& base, StringView reference) {
  if (base.hasAuthority() && base.path().empty()) return u"/" + String(reference);
  const size_t slash = base.path().rfind(u'/');
  if (slash == String::npos) return String(reference);
  // Base path "/a/b" with reference "c" gives "/a/c".
  return base.path().substr(0, slash + 1) + String(reference);
}
}  // namespace

std::optional<URL> URL::parse(StringView text) {
  for (char16_t c : text)
    if (c <= 0x20 || c == 0x7F) return std::nullopt;
  URL u;
  StringView rest = text;
  // scheme
  size_t i = 0;
  while (i < rest.size() && isSchemeChar(rest[i], i == 0)) ++i;
  // Scheme characters count only when a colon follows them directly: "a/b:c" stops at the slash
  // and stays a path.
  if (i > 0 && i < rest.size() && rest[i] == u':') {
    u.scheme_ = lower(rest.substr(0, i));
    rest.remove_prefix(i + 1);
  }
  // fragment and query come off the end first
  if (const size_t hash = rest.find(u'#'); hash != StringView::npos) {
    u.hasFragment_ = true;
    u.fragment_ = String(rest.substr(hash + 1));
    rest = rest.substr(0, hash);
  }
  // Searched after the fragment is gone, so "p#a?b" has no query.
  if (const size_t q = rest.find(u'?'); q != StringView::npos) {
    u.hasQuery_ = true;
    u.query_ = String(rest.substr(q + 1));
    rest = rest.substr(0, q);
  }
  if (rest.substr(0, 2) == u"//") {
    rest.remove_prefix(2);
    const size_t end = rest.find(u'/');
    u.hasAuthority_ = true;
    u.authority_ = String(rest.substr(0, end));
    rest = end == StringView::npos ? StringView() : rest.substr(end);
  }
  u.path_ = String(rest);
  return u;
}

std::optional<URL> URL::resolve(StringView reference, const URL& base) {
  auto r = parse(reference);
  if (!r) return std::nullopt;
  URL t;
  if (!r->scheme_.empty()) {
    t = *r;
    t.path_ = removeDotSegments(r->path_);
  } else {
    if (r->hasAuthority_) {
      t.hasAuthority_ = true;
      t.authority_ = r->authority_;
      t.path_ = removeDotSegments(r->path_);
      t.hasQuery_ = r->hasQuery_;
      t.query_ = r->query_;
    } else {
      if (r->path_.empty()) {
        // A reference such as "#f" or "?x" keeps the base's path as it is, and the base's query
        // unless it brings its own.
        t.path_ = base.path_;
        t.hasQuery_ = r->hasQuery_ || base.hasQuery_;
        t.query_ = r->hasQuery_ ? r->query_ : base.query_;
      } else {
        t.path_ =
            removeDotSegments(r->path_.front() == u'/' ? r->path_ : mergePaths(base, r->path_));
        t.hasQuery_ = r->hasQuery_;
        t.query_ = r->query_;
      }
      t.hasAuthority_ = base.hasAuthority_;
      t.authority_ = base.authority_;
    }
    t.scheme_ = base.scheme_;
  }
  t.hasFragment_ = r->hasFragment_;
  t.fragment_ = r->fragment_;
  return t;
}

String removeDotSegments(StringView path) {
  String input(path), output;
  while (!input.empty()) {
    if (input.starts_with(u"../")) {
      input.erase(0, 3);
    } else if (input.starts_with(u"./")) {
      input.erase(0, 2);
    } else if (input.starts_with(u"/./")) {
      input.erase(0, 2);
    } else if (input == u"/.") {
      input = u"/";
    } else if (input.starts_with(u"/../") || input == u"/..") {
      // Going up drops the last output segment: for "/a/b/../c" the output is "/a/b" when "/../c"
      // is left, which becomes "/c" and cuts the output to "/a", giving "/a/c". At the root there
      // is nothing to drop, so "/../a" gives "/a".
      input = input == u"/.." ? String(u"/") : input.substr(3);
      const size_t last = output.rfind(u'/');
      output.erase(last == String::npos ? 0 : last);
    } else if (input == u"." || input == u"..") {
      input.clear();
    } else {
      // The search skips a leading slash, so one whole segment moves with the slash before it;
      // with no further slash, the rest moves and the loop ends.
      const size_t next = input.find(u'/', input.front() == u'/' ? 1 : 0);
      output += input.substr(0, next);
      input.erase(0, next);
    }
  }
  return output;
}

String URL::host() const {
  StringView a = authority_;
  if (const size_t at = a.rfind(u'@'); at != StringView::npos) a.remove_prefix(at + 1);
  // The brackets are kept in the result, and the colons inside them are not taken for the port's.
  if (!a.empty() && a.front() == u'[') {  // IPv6 literal
    const size_t close = a.find(u']');
    return String(a.substr(0, close == StringView::npos ? a.size() : close + 1));
  }
  return String(a.substr(0, a.find(u':')));
}

int URL::port() const {
  StringView a = authority_;
  if (const size_t at = a.rfind(u'@'); at != StringView::npos) a.remove_prefix(at + 1);
  // Steps past an IPv6 literal, whose own colons would otherwise be found first.
  if (const size_t close = a.find(u']'); close != StringView::npos) a.remove_prefix(close + 1);
  const size_t colon = a.find(u':');
  if (colon == StringView::npos || colon + 1 == a.size()) return -1;
  int port = 0;
  for (char16_t c : a.substr(colon + 1)) {
    if (c < u'0' || c > u'9') return -1;
    port = port * 10 + (c - u'0');
    // Tested after each digit, so a long run of digits cannot overflow the int.
    if (port > 65535) return -1;
  }
  return port;
}

String URL::absoluteString() const {
  // Built in one buffer: schedulers and caches ask for it on every fetch.
  String out;
  // The 5 covers the separators: ":", "//", "?" and "#".
  out.reserve(scheme_.size() + authority_.size() + path_.size() + query_.size() + fragment_.size() +
              5);
  if (!scheme_.empty()) {
    out += scheme_;
    out += u':';
  }
  if (hasAuthority_) {
    out += u"//";
    out += authority_;
  }
  out += path_;
  if (hasQuery_) {
    out += u'?';
    out += query_;
  }
  if (hasFragment_) {
    out += u'#';
    out += fragment_;
  }
  return out;
}

}  // namespace platform
