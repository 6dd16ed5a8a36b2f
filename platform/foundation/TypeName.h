#pragma once
// The readable name of a C++ type, for log lines that name an object's class (an exception,
// a listener): "std::out_of_range", "ombrix::PChatTitleView".
#include <typeinfo>

#include "platform/foundation/String.h"

namespace platform {

String typeName(const std::type_info& type);

}  // namespace platform
