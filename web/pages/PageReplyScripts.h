#pragma once
// The script calls by which a page controller answers its page: the results of the native
// pickers, input views and the photo album, and the "cachepath" action. Every text value
// that goes between quotes is escaped (quotes, backslashes, carriage returns; line feeds
// are dropped); names taken from the page's JSON (callbacks, variables) go in as they are,
// and only when they are names (isScriptName). A reply whose context lacks a name, or holds
// anything else there, runs nothing for it.
#include <cstdint>
#include <optional>
#include <vector>

#include "platform/foundation/String.h"
#include "platform/foundation/Value.h"

namespace ombrix::pagescript {

// A variable or function as a page may name one for a reply: identifiers joined by ".".
bool isScriptName(platform::StringView name);

// Text for a double-quoted script literal: the single-quote escaping plus '"' as '\"'.
platform::String escapeForDoubleQuotes(platform::StringView text);

// The picture chooser: `action(index, "url")`; nothing without an "action".
std::optional<platform::String> pictureSelected(const platform::Value& ctx, int32_t index,
                                                const platform::String& url);

// The date picker: `datetext='formatted'`, then `year=Y`, `month=M`, `day=D` for the names
// the context gives.
std::vector<platform::String> dateSelected(const platform::Value& ctx, int32_t year, int32_t month,
                                           int32_t day, const platform::String& formatted);

// The selector: the option's value into "valueid" (quoted when it is text), its text (or
// icon) into "textid", and "action" called with the value.
std::vector<platform::String> optionSelected(const platform::Value& ctx,
                                             const platform::Value& option);

// An input view: `callback('id', 'text')`; nothing without a "callback".
std::optional<platform::String> inputEnded(const platform::Value& data,
                                           const platform::String& text);

// The calling-code picker: `callback('name', 'code')`; nothing without both.
std::optional<platform::String> countrySelected(const platform::String& callback,
                                                const platform::String& name,
                                                const platform::String& code);

// A phone number chosen from the address book: `phoneselected('code', 'rest')` with the
// number's digits (and a leading "+") normalised against the user's own number; nothing
// when it has no digits.
std::optional<platform::String> phoneSelected(platform::StringView number,
                                              platform::StringView ownNumber);

// The album's answer: `photosaved(1 or 0, 'photoId')`.
platform::String photoSaved(bool saved, const platform::String& photoId);

// "cachepath": `callback('resource', 'path')`, the path empty when nothing is cached.
std::optional<platform::String> cachePath(const platform::String& callback,
                                          const platform::String& resource,
                                          const std::optional<platform::String>& path);

}  // namespace ombrix::pagescript
