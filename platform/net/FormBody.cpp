/*
 * Splits the body of a form submission into its fields. parseFormBody picks the parser by the
 * media type, and both parsers give either the full list or nothing: a broken multipart body or
 * too many fields refuses the whole form. They walk views over the caller's bytes and copy only
 * what goes into a field. Only the URL-encoded parser decodes names and values; multipart values
 * are kept byte for byte.
 */
#include "platform/net/FormBody.h"

#include <algorithm>

#include "platform/foundation/PercentEscape.h"
#include "platform/foundation/String.h"

namespace platform {

namespace {

char lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
  // The sizes are compared first because std::equal reads as many characters of b as a has.
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                            [](char x, char y) { return lower(x) == lower(y); });
}

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

// The value of `name` among a header value's ";"-separated parameters, unquoted.
std::optional<std::string> headerParameter(std::string_view header, std::string_view name) {
  // Starting at the first ";" keeps the leading part, such as "form-data", from being read as a
  // parameter.
  size_t at = header.find(';');
  while (at != std::string_view::npos) {
    std::string_view rest = trimmed(header.substr(at + 1));
    const size_t equals = rest.find('=');
    const size_t next = rest.find(';');
    // The "=" must come before the next ";", or it belongs to a later parameter: in "x; flag;
    // name=a" the first round sees "flag" without a value and moves on.
    if (equals != std::string_view::npos && (next == std::string_view::npos || equals < next) &&
        equalsIgnoringCase(trimmed(rest.substr(0, equals)), name)) {
      std::string_view value = rest.substr(equals + 1);
      if (!value.empty() && value.front() == '"') {
        const size_t close = value.find('"', 1);
        // For "a" in quotes the closing quote is at 2, so one character is taken from position 1.
        // Without a closing quote the rest of the header is the value.
        return std::string(
            value.substr(1, close == std::string_view::npos ? value.size() - 1 : close - 1));
      }
      return std::string(trimmed(value.substr(0, value.find(';'))));
    }
    const size_t skip = header.find(';', at + 1);
    at = skip;
  }
  return std::nullopt;
}

std::string_view mediaType(std::string_view contentType) {
  return trimmed(contentType.substr(0, contentType.find(';')));
}

std::optional<std::vector<FormField>> parseMultipart(std::string_view boundary,
                                                     std::string_view body) {
  if (boundary.empty()) return std::nullopt;
  const std::string delimiter = "--" + std::string(boundary);
  std::vector<FormField> fields;
  // Whatever stands before the first delimiter is skipped.
  size_t at = body.find(delimiter);
  if (at == std::string_view::npos) return std::nullopt;
  at += delimiter.size();
  // After each delimiter: "--" closes the body, CRLF opens a part.
  while (body.substr(at, 2) != "--") {
    // Also ends the parse when the body stops right after a delimiter, where substr gives fewer
    // than two characters.
    if (body.substr(at, 2) != "\r\n") return std::nullopt;
    at += 2;
    const size_t headersEnd = body.find("\r\n\r\n", at);
    if (headersEnd == std::string_view::npos) return std::nullopt;
    // The line break before a delimiter belongs to the delimiter, so it is searched for with it
    // and stays out of the value. A part that no delimiter follows refuses the body.
    const size_t end = body.find("\r\n" + delimiter, headersEnd + 4);
    if (end == std::string_view::npos) return std::nullopt;
    // Tested before the field is added, so a form of exactly kMaxFormFields passes.
    if (fields.size() == kMaxFormFields) return std::nullopt;
    FormField field;
    // Each header line of the part (the block holds no CRLF CRLF).
    std::string_view headers = body.substr(at, headersEnd - at);
    while (!headers.empty()) {
      // The last header line has no line break within the block; the two min calls make it end at
      // the block's end and keep remove_prefix in range.
      const size_t lineEnd = std::min(headers.find("\r\n"), headers.size());
      const std::string_view line = headers.substr(0, lineEnd);
      headers.remove_prefix(std::min(lineEnd + 2, headers.size()));
      const size_t colon = line.find(':');
      if (colon == std::string_view::npos) continue;
      const std::string_view name = trimmed(line.substr(0, colon));
      const std::string_view value = trimmed(line.substr(colon + 1));
      if (equalsIgnoringCase(name, "Content-Disposition")) {
        field.name = headerParameter(value, "name").value_or(std::string());
        // Stays absent when the header has no such parameter, whereas a missing name becomes an
        // empty one.
        field.filename = headerParameter(value, "filename");
      } else if (equalsIgnoringCase(name, "Content-Type")) {
        field.contentType = std::string(value);
      }
    }
    field.value = std::string(body.substr(headersEnd + 4, end - (headersEnd + 4)));
    fields.push_back(std::move(field));
    // Moves past the line break and the delimiter: with the boundary "x" the delimiter is "--x",
    // so at becomes end + 5, where the loop tests for the closing "--".
    at = end + 2 + delimiter.size();
  }
  return fields;
}

std::string formDecoded(std::string_view text) {
  std::string spaced(text);
  // Plus signs must become spaces before the percent decoding, or an escaped plus would be lost:
  // "a+b%2Bc" gives "a b+c".
  std::replace(spaced.begin(), spaced.end(), '+', ' ');
  return percentDecode(fromUtf8(spaced));
}

std::optional<std::vector<FormField>> parseUrlEncoded(std::string_view body) {
  std::vector<FormField> fields;
  while (!body.empty()) {
    const size_t amp = std::min(body.find('&'), body.size());
    const std::string_view pair = body.substr(0, amp);
    body.remove_prefix(std::min(amp + 1, body.size()));
    // Empty pairs, as in "a=1&&b=2", are passed over and do not count towards the limit.
    if (pair.empty()) continue;
    if (fields.size() == kMaxFormFields) return std::nullopt;
    // Splits at the first "=", so "a=b=c" has the value "b=c"; a pair without one is all name.
    const size_t equals = std::min(pair.find('='), pair.size());
    FormField field;
    field.name = formDecoded(pair.substr(0, equals));
    if (equals < pair.size()) field.value = formDecoded(pair.substr(equals + 1));
    fields.push_back(std::move(field));
  }
  return fields;
}

}  // namespace

std::optional<std::vector<FormField>> parseFormBody(std::string_view contentType,
                                                    std::string_view body) {
  // Checked before any parsing, so the size limit bounds the work and the copies for both kinds.
  if (body.size() > kMaxFormBodyBytes) return std::nullopt;
  const std::string_view type = mediaType(contentType);
  if (equalsIgnoringCase(type, "multipart/form-data")) {
    const std::optional<std::string> boundary = headerParameter(contentType, "boundary");
    // A multipart type without a boundary gives nothing, as the parts could not be told apart. An
    // empty URL-encoded body, by contrast, gives an empty list.
    return boundary ? parseMultipart(*boundary, body) : std::nullopt;
  }
  if (equalsIgnoringCase(type, "application/x-www-form-urlencoded")) return parseUrlEncoded(body);
  return std::nullopt;
}

}  // namespace platform
