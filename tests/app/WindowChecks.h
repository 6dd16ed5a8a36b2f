#pragma once
// What the process tests read off the client's window under the test display: colours near a
// reference, where a colour first stands in an area, whether a demo page is drawn, waiting for
// a picture, and the last picture kept when a test fails.

#include "tests/support/TestPrelude.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/gfx/Image.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/Sanitizers.h"
#include "tests/support/XServer.h"

namespace windowcheck {

using testsupport::WindowPicture;

// The web engine's libraries are not built with ThreadSanitizer, which cannot see their own
// synchronisation (the engine's suite stays out of that build for the same reason).
using testsupport::kUnderThreadSanitizer;

struct Rgb {
  int r, g, b;
};
struct Area {
  int left, top, right, bottom;  // right and bottom excluded
};

// The demo pages' title band and background, Ada's picture, and the turn game's background.
inline constexpr Rgb kPageBand{47, 109, 181};
inline constexpr Rgb kPageBackground{242, 244, 247};
inline constexpr Rgb kAdaAvatar{220, 90, 80};
inline constexpr Rgb kGameBackground{32, 48, 64};

// The tab bar's tabs, at the window's foot: games, home, messenger, circle, more.
inline constexpr int kTabY = 460;
inline int tabX(int tab) {
  return 32 + 64 * tab;
}

inline bool near(const WindowPicture::Pixel& p, Rgb c, int tolerance = 24) {
  return std::abs(p.r - c.r) <= tolerance && std::abs(p.g - c.g) <= tolerance &&
         std::abs(p.b - c.b) <= tolerance;
}

// The first place of the colour in the area, row by row.
inline std::optional<std::pair<int, int>> find(const WindowPicture& picture, Area area,
                                               Rgb colour) {
  for (int y = area.top; y < area.bottom && y < picture.height; ++y)
    for (int x = area.left; x < area.right && x < picture.width; ++x)
      if (near(picture.at(x, y), colour)) return std::make_pair(x, y);
  return std::nullopt;
}

// A demo page is drawn: its title band under the navigation bar, and its background at the
// point, where a loading veil would lie.
inline bool pageShown(const WindowPicture& picture, int backgroundX, int backgroundY) {
  return near(picture.at(160, 84), kPageBand) &&
         near(picture.at(backgroundX, backgroundY), kPageBackground);
}

// Waits for the client's window to show what the check wants; `picture` keeps the last one.
inline bool waitForPicture(testsupport::ChildProcess& client, std::optional<WindowPicture>& picture,
                           const std::function<bool(const WindowPicture&)>& check, double seconds) {
  using Clock = std::chrono::steady_clock;
  const auto end = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                      std::chrono::duration<double>(seconds));
  do {
    picture = testsupport::pictureOfWindowOf(client.pid());
    if (picture && check(*picture)) return true;
    client.waitForOutput("\x01", 0.2);  // reads the log meanwhile
  } while (Clock::now() < end);
  return false;
}

// The same, once nothing moves: the check holds on two pictures a third of a second apart that
// are alike to the pixel. A click meant for what a view shows after an animation (a section
// unfolding, a dialog bouncing in while its page lays out again) goes there only then.
inline bool waitForStillPicture(testsupport::ChildProcess& client,
                                std::optional<WindowPicture>& picture,
                                const std::function<bool(const WindowPicture&)>& check,
                                double seconds) {
  using Clock = std::chrono::steady_clock;
  const auto end = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                      std::chrono::duration<double>(seconds));
  std::optional<WindowPicture> before;
  do {
    picture = testsupport::pictureOfWindowOf(client.pid());
    const bool holds = picture && check(*picture);
    if (holds && before && before->width == picture->width && before->rgb == picture->rgb)
      return true;
    before = holds ? picture : std::nullopt;
    client.waitForOutput("\x01", 0.33);  // reads the log meanwhile
  } while (Clock::now() < end);
  return false;
}

// Writes the picture to the test's temporary folder as NAME-last-picture.png, to be looked at.
inline void keepPicture(const WindowPicture& picture, const std::string& name) {
  std::vector<uint8_t> rgba;
  rgba.reserve(picture.rgb.size() / 3 * 4);
  for (size_t i = 0; i < picture.rgb.size(); i += 3)
    rgba.insert(rgba.end(), {picture.rgb[i], picture.rgb[i + 1], picture.rgb[i + 2], 255});
  const std::string path = testing::TempDir() + name + "-last-picture.png";
  auto image = platform::Image::fromRGBA(picture.width, picture.height, rgba.data());
  if (image && image->writePNG(path)) std::printf("the window's last picture: %s\n", path.c_str());
}

}  // namespace windowcheck
