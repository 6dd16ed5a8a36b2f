// Reads arbitrary bytes as a binary property list, as the animation engine reads a library
// file that starts "bplist0", and hands what reads to the engine: its libraries taken and a
// few shapes built from their outlines (which expand the list's shared nodes) and rasterised
// into a bitmap, without GL. Nothing may crash or run away.
#include <cstddef>
#include <cstdint>

#include "fuzz/FuzzAnimationLibraries.h"
#include "platform/xml/BinaryPropertyList.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const platform::Data bytes(data, data + size);
  if (!platform::xml::isBinaryPropertyList(bytes)) return 0;
  if (const auto list = platform::xml::readBinaryPropertyList(bytes))
    fuzzanimation::buildLibraries(*list);
  return 0;
}
