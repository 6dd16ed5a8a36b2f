// Feeds arbitrary bytes to the animation engine as its property list: the list is read, its
// libraries taken, and each shape (a few, of small bounds) built from its outlines and
// rasterised with its fills into a bitmap, without GL. Nothing may crash.
#include <cstddef>
#include <cstdint>

#include "fuzz/FuzzAnimationLibraries.h"
#include "platform/xml/PropertyList.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (const auto list = platform::xml::readPropertyList(platform::Data(data, data + size)))
    fuzzanimation::buildLibraries(*list);
  return 0;
}
