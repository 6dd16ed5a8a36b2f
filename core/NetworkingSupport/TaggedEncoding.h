#pragma once
// The tagged encoding lives in the platform layer, where the SDKs reach it too; the core keeps
// calling it by its own names.
#include "platform/foundation/TaggedEncoding.h"

namespace ombrix {

using platform::dumpo;
using platform::dumps;
using platform::InputStream;
using platform::kMaxEncodedCount;
using platform::kMaxEncodingDepth;
using platform::loadi;
using platform::loadi2;
using platform::loads;
using platform::OutputStream;

}  // namespace ombrix
