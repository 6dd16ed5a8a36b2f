#pragma once
// The fields of a form's body, read back from its bytes: for a web engine that can post a
// form of fields but not a body of bytes.
//
// Two encodings are read: "multipart/form-data; boundary=..." (each part's name, its
// file name and content type when it has them, and its bytes) and
// "application/x-www-form-urlencoded" ("name=value" pairs joined by "&", "+" a space,
// "%XX" a byte). Any other type, a multipart type without its boundary, or a part without
// its headers' end reads as absent.
// Sizes are capped: a body over kMaxBytes or of more than kMaxFields fields reads as absent.
//
// Threads: pure functions.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

struct FormField {
  std::string name;
  std::string value;
  // A file's part: its file name (perhaps empty) and content type; absent for a plain field.
  std::optional<std::string> filename;
  std::string contentType;
};

inline constexpr size_t kMaxFormBodyBytes = 32 * 1024 * 1024;
inline constexpr size_t kMaxFormFields = 4096;

std::optional<std::vector<FormField>> parseFormBody(std::string_view contentType,
                                                    std::string_view body);

}  // namespace platform
