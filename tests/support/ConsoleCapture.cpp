#include "tests/support/ConsoleCapture.h"
