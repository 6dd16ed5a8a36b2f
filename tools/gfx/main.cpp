// ombrix-gfx-fixtures ZAD4_DIR VFONT_DIR: writes the generated ZAD4 and vFont files (the fuzz
// seeds of fuzz_zad4 and fuzz_vfont) into the two folders.
#include <string>
#include <vector>

#include "platform/foundation/CommandLine.h"
#include "tools/gfx/GameGraphicsFixtures.h"

namespace {
constexpr const char* kProgram = "ombrix-gfx-fixtures";
constexpr const char* kUsage =
    "usage: ombrix-gfx-fixtures ZAD4_DIR VFONT_DIR\n"
    "Writes the generated ZAD4 pictures and vFont fonts (the fuzz seeds of fuzz_zad4 and\n"
    "fuzz_vfont) into the two folders.\n";
}  // namespace

int main(int argc, char** argv) {
  const auto [args, exitStatus] = platform::commandline::startProgramWithOperands(
      argc, argv, kProgram, kUsage, 2, "needs a ZAD4_DIR and a VFONT_DIR");
  if (exitStatus) return *exitStatus;
  return gfxfixtures::writeSeeds(args[0], args[1]) ? 0 : 1;
}
