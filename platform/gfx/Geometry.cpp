#include "platform/gfx/Geometry.h"
