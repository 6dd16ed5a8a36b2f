#pragma once
// The user's texts: the application's English string table and PLS, which turns a key into
// its text. Any thread may look texts up; the table is read once, by the first lookup.
//
// The table is a UTF-8 text file of entries
//     "key" = "value";
// each on one line (a line may hold several), with // and /* */ comments between them. Inside the
// quotes \" \\ \n \t \r and \uXXXX (a UTF-16 code unit) are escapes; a string cannot run past the
// end of its line.
#include <filesystem>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/foundation/String.h"

namespace ombrix {

using StringTable = std::unordered_map<platform::String, platform::String>;

// The entries of a string table's text. A malformed entry is skipped up to the end of its line
// and its line number (from 1) added to badLines; later entries of a key replace earlier ones.
StringTable parseStringTable(std::string_view utf8, std::vector<int32_t>* badLines = nullptr);

// Where the string table is read from; unset (empty), the bundle's English resource
// "Localizable.strings". Setting it drops a table already read, so that the next lookup
// reads the new one.
void setStringTablePath(std::filesystem::path path);

// The text stored under the key, or nothing. The first call reads the table; a table that
// cannot be read is logged and acts as an empty one.
std::optional<platform::String> localizedString(platform::StringView key);

// The text for the key; the key itself, with a WARN line, when the table has no text for it.
platform::String PLS(platform::StringView key);

}  // namespace ombrix
