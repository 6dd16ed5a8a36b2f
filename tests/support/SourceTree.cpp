#include "tests/support/SourceTree.h"

namespace testsupport {

std::filesystem::path sourceDirectory() {
  return OMBRIX_SOURCE_DIR;
}

}  // namespace testsupport
