#pragma once
// An XML reply as plain values, the reading shared by the Orbis REST clients: an empty
// element is the null value, an element with text a string (inside a list a one-entry
// dictionary {name: text}), an element with children a dictionary keyed by child name (a later
// child replaces an earlier one), and an element with the attribute list="true" an array of
// its children's values. Text beside child elements is dropped: the element is its children.
// Depth is bounded by the reader's own nesting cap.
// Threads: pure function.
#include "platform/foundation/Value.h"
#include "platform/xml/XmlElement.h"

namespace platform::xml {

Value replyValueOf(const XmlElement& element);

}  // namespace platform::xml
