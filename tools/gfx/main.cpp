// ombrix-gfx-fixtures ZAD4_DIR VFONT_DIR: writes the generated ZAD4 and vFont files (the fuzz
// seeds of fuzz_zad4 and fuzz_vfont) into the two folders.
#include <cstdio>

#include "tools/gfx/GameGraphicsFixtures.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: ombrix-gfx-fixtures ZAD4_DIR VFONT_DIR\n");
    return 2;
  }
  return gfxfixtures::writeSeeds(argv[1], argv[2]) ? 0 : 1;
}
