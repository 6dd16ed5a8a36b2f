#pragma once
// Turns an Orbis XML reply into plain values: an empty element is the null object, an element
// with text a string (inside a list a one-entry dictionary {name: text}), an element with
// children a dictionary keyed by child name (a later child replaces an earlier one), and an
// element with the attribute list="true" an array of its children's values. Text beside child
// elements is dropped: the element is its children.
//
// Outside input: parsed by the platform's bounded XML reader; a document it refuses is a
// parse error, never a partial value.
// Threads: any thread; one handler per reply.
#include <optional>
#include <string>

#include "platform/foundation/Data.h"
#include "platform/foundation/Value.h"

namespace ombrix {

class TMOBXMLHandler {
 public:
  // False (and parseError() set) when the bytes are not a well-formed document.
  bool parse(const platform::Data& bytes);

  const platform::Value& rootObject() const { return rootObject_; }
  const platform::String& rootName() const { return rootName_; }
  const std::optional<std::string>& parseError() const { return parseError_; }

 private:
  platform::Value rootObject_;
  platform::String rootName_;
  std::optional<std::string> parseError_;
};

}  // namespace ombrix
