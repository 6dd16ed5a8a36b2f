// The main of every test executable made by ombrix_tests (cmake/Ombrix.cmake): the engine's
// allocator is metered from the start, as the client's own main has it, then the tests run.
#include "tests/support/TestPrelude.h"

#include <gtest/gtest.h>

#include "platform/sql/AllocationMeter.h"

int main(int argc, char** argv) {
  platform::sql::AllocationMeter::install();
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
