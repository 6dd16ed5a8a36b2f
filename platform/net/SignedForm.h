#pragma once
// The request forms of the old REST web APIs: the MD5 signature over the sorted parameters and
// the multipart/form-data body that carries them.
//
// Signature text: the parameter names sorted without regard to ASCII case (names equal but
// for case keep their order), each written "name=" followed by the value when it is a string
// (any other value adds nothing after "="), then the secret. The signature is its MD5 as 32
// lower-case hexadecimal digits. Text is hashed as UTF-8.
//
// Multipart body: "--boundary" CRLF, then each part (its headers, an empty line, its bytes)
// followed by CRLF "--boundary" CRLF; finish() turns the last boundary line into the closing
// "--boundary--" CRLF, so a reader never waits for a part that does not come.
//
// Threads: pure functions; a MultipartForm is used by one thread.
#include <span>
#include <string>
#include <string_view>

#include "platform/foundation/Data.h"
#include "platform/foundation/Value.h"

namespace platform {

// `valueless` names join the sorted names with no value (uploads sign with their name only);
// the parameter named `omitted`, when given, is left out (a signature already set).
std::string signatureText(const Dictionary& params, std::string_view secret,
                          std::span<const String> valueless = {}, StringView omitted = {});
std::string signatureOf(const Dictionary& params, std::string_view secret,
                        std::span<const String> valueless = {}, StringView omitted = {});

// A parameter's text in a form or a query: a string as it is, another value as "%@" prints it.
std::string formText(const Value& value);

class MultipartForm {
 public:
  explicit MultipartForm(std::string boundary);

  // A part `Content-Disposition: form-data; name="<name>"` holding the value's text.
  void addField(const Value& name, const Value& value);
  // Every parameter of the dictionary as a field, in its order.
  void addFields(const Dictionary& params);
  // A part `Content-Disposition: form-data; filename="<filename>"` with its content type.
  void addFile(std::string_view filename, std::string_view contentType,
               std::span<const uint8_t> bytes);
  // The body, closed by "--boundary--" CRLF; once: the form is empty afterwards.
  Data finish();

 private:
  void append(std::string_view text);
  void endPart();

  std::string boundary_;
  Data body_;
};

}  // namespace platform
