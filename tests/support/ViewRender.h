#pragma once
// Renders view trees for tests: into an image whose pixels a test can check, and, when the
// environment variable OMBRIX_RENDER_DIR names a folder, into <folder>/<name>.png so that a
// person can look at the screens the tests build.
#include "tests/support/TestPrelude.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "platform/gfx/Image.h"
#include "platform/ui/View.h"
#include "platform/ui/ViewRenderer.h"

namespace testsupport {

inline std::shared_ptr<platform::Image> renderView(platform::View& view, float scale = 1) {
  return platform::renderViewToImage(view, scale);
}

inline bool renderViewToPNG(platform::View& view, const std::filesystem::path& path,
                            float scale = 1) {
  return platform::renderToPNG(view, path, scale);
}

// Writes <OMBRIX_RENDER_DIR>/<name>.png when the variable is set; returns the path written
// (empty when not asked for or when writing failed).
inline std::filesystem::path saveRenderForInspection(platform::View& view,
                                                     const std::string& name) {
  const char* dir = std::getenv("OMBRIX_RENDER_DIR");
  if (!dir || !*dir) return {};
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  const auto path = std::filesystem::path(dir) / (name + ".png");
  return platform::renderToPNG(view, path) ? path : std::filesystem::path();
}

// Whether the pixel is the colour (each channel within the tolerance).
inline ::testing::AssertionResult pixelIs(const platform::Image& image, int x, int y,
                                          platform::RGBA want, int tolerance = 2) {
  const platform::RGBA got = image.pixelAt(x, y);
  auto near = [tolerance](int a, int b) { return std::abs(a - b) <= tolerance; };
  if (near(got.r, want.r) && near(got.g, want.g) && near(got.b, want.b) && near(got.a, want.a))
    return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure()
         << "pixel (" << x << ", " << y << ") is rgba(" << int(got.r) << ", " << int(got.g) << ", "
         << int(got.b) << ", " << int(got.a) << "), expected rgba(" << int(want.r) << ", "
         << int(want.g) << ", " << int(want.b) << ", " << int(want.a) << ")";
}

}  // namespace testsupport
