#pragma once
// Where the checkout is, for tests that read the application's own files (its string table,
// its images): the build names it once, for the support library, so that a header of tests
// needs no definition of its target's.
#include <filesystem>

namespace testsupport {

// The checkout's root folder.
std::filesystem::path sourceDirectory();

}  // namespace testsupport
