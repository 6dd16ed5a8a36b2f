/*
 * Gives tests the build's configured source directory as a filesystem path.
 */
#include "tests/support/SourceTree.h"
#include "BuildPaths.h"

namespace testsupport {

std::filesystem::path sourceDirectory() {
  return OMBRIX_SOURCE_DIR;
}

}  // namespace testsupport
