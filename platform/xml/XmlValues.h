#pragma once
// An XML reply as plain values, the reading shared by the Orbis REST clients: an empty
// element is the null value, an element with text a string (inside a list a one-entry
// dictionary {name: text}), an element with children a dictionary keyed by child name (a later
// child replaces an earlier one), and an element with the attribute list="true" an array of
// its children's values. Text beside child elements is dropped: the element is its children.
// Depth is bounded by the reader's own nesting cap.
// Threads: pure function.
#include <optional>

#include "platform/foundation/Error.h"
#include "platform/foundation/Value.h"
#include "platform/xml/XmlElement.h"

namespace platform::xml {

Value replyValueOf(const XmlElement& element);

// The error that a reply describes: for a document element "error_response" (its value as
// replyValueOf gives it), an error of `domain` whose code is the "error_code" text read as an
// integer (leading blanks and a sign allowed, saturated to 32 bits, 0 when none), whose
// description is the "error_msg" text and whose user information holds the "request_args"
// value under "request_args". None for any other document element.
std::optional<Error> replyErrorOf(const String& rootName, const Value& root, const String& domain);

}  // namespace platform::xml
