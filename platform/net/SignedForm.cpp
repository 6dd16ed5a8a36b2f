/*
 * Builds the text that signs a request's parameters, and the multipart body that carries
 * parameters and files. Signing collects names with pointers to their values, sorts them, joins
 * them and hashes the result. The form keeps its body ending in a complete boundary line, so a
 * part can be appended directly and finish() only has to alter the last line.
 */
#include "platform/net/SignedForm.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "platform/net/Md5.h"

namespace platform {

namespace {

char formAsciiLower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// Folds ASCII capitals before comparing: "Zed" sorts after "abc", although 'Z' has the smaller
// code. Names equal but for case are equivalent here, so their order is left to the stable sort.
bool formNameBefore(const std::string& a, const std::string& b) {
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    return formAsciiLower(x) < formAsciiLower(y);
  });
}

}  // namespace

std::string formText(const Value& value) {
  return toUtf8(value.isString() ? value.string() : value.description());
}

std::string signatureText(const Dictionary& params, std::string_view secret,
                          std::span<const String> valueless, StringView omitted) {
  // The pointers refer into params, which must stay unchanged until the text is built; a null
  // pointer marks a name without a value.
  std::vector<std::pair<std::string, const Value*>> sorted;
  sorted.reserve(params.size() + valueless.size());
  for (const auto& [key, value] : params) {
    if (!omitted.empty() && key.isString() && key.string() == omitted) continue;
    sorted.emplace_back(formText(key), &value);
  }
  for (const String& name : valueless) sorted.emplace_back(toUtf8(name), nullptr);
  std::stable_sort(sorted.begin(), sorted.end(),
                   [](const auto& a, const auto& b) { return formNameBefore(a.first, b.first); });
  std::string text;
  for (const auto& [name, value] : sorted) {
    text += name;
    text += '=';
    // With the string parameters b="2" and A="1", a number under c and the secret "s", the text is
    // "A=1b=2c=s".
    if (value && value->isString()) text += toUtf8(value->string());
  }
  text += secret;
  return text;
}

std::string signatureOf(const Dictionary& params, std::string_view secret,
                        std::span<const String> valueless, StringView omitted) {
  return md5Hex(signatureText(params, secret, valueless, omitted));
}

MultipartForm::MultipartForm(std::string boundary) : boundary_(std::move(boundary)) {
  append("--");
  append(boundary_);
  append("\r\n");
}

void MultipartForm::append(std::string_view text) {
  body_.insert(body_.end(), text.begin(), text.end());
}

// Ends the part and opens the next one in the same step, which is why addField() and addFile()
// begin directly with their headers.
void MultipartForm::endPart() {
  append("\r\n--");
  append(boundary_);
  append("\r\n");
}

void MultipartForm::addField(const Value& name, const Value& value) {
  append("Content-Disposition: form-data; name=\"");
  append(formText(name));
  append("\"\r\n\r\n");
  append(formText(value));
  endPart();
}

void MultipartForm::addFields(const Dictionary& params) {
  for (const auto& [name, value] : params) addField(name, value);
}

void MultipartForm::addFile(std::string_view filename, std::string_view contentType,
                            std::span<const uint8_t> bytes) {
  append("Content-Disposition: form-data; filename=\"");
  append(filename);
  append("\"\r\nContent-Type: ");
  append(contentType);
  append("\r\n\r\n");
  body_.insert(body_.end(), bytes.begin(), bytes.end());
  endPart();
}

Data MultipartForm::finish() {
  if (body_.size() < 2) return {};  // finished already
  // The last boundary line ends in CRLF; "--" before it makes it the closing one.
  body_.resize(body_.size() - 2);
  // With boundary "B", the tail "--B" CRLF has lost its CRLF above and now becomes "--B--" CRLF.
  append("--\r\n");
  Data body = std::move(body_);
  // A moved-from body need not be empty; clearing it makes a second finish() take the early
  // return.
  body_.clear();
  return body;
}

}  // namespace platform
