#pragma once
// How a landing load that a person's tap started may end once the tap's own time has passed,
// for the suites of the SDKs that hold a tap's link opening until its load ends: a redirect to
// the store opens the store once; a load that fails, or a page closed first, opens nothing.
// Each suite routes `path` on its server (a silent "/track" whose redirect the test gives,
// a "/broken" that closes the connection) and ends the load its own way.
namespace testsupport {

enum class HeldTapEnd { kRedirect, kFailure, kClosed };

struct HeldTapCase {
  const char* what;
  HeldTapEnd end;
  const char* path;
  bool storeOpens;
};

inline constexpr HeldTapCase kHeldTapCases[] = {
    {"redirected to the store", HeldTapEnd::kRedirect, "/track", true},
    {"the landing load failed", HeldTapEnd::kFailure, "/broken", false},
    {"the page closed", HeldTapEnd::kClosed, "/track", false},
};

}  // namespace testsupport
