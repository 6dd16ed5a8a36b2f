#pragma once
// Where a drawn box lies relative to the point it is drawn at, laid out like a numeric
// keypad: 7 top left (the default), 8 top centre, 9 top right; 4, 5, 6 the middle row;
// 1, 2, 3 the bottom row. Any other code reads as top left.
#include <cstdint>

namespace ombrix {

enum AnchorCode : int32_t {
  kAnchorBottomLeft = 1,
  kAnchorBottomCenter = 2,
  kAnchorBottomRight = 3,
  kAnchorMiddleLeft = 4,
  kAnchorCenter = 5,
  kAnchorMiddleRight = 6,
  kAnchorTopLeft = 7,
  kAnchorTopCenter = 8,
  kAnchorTopRight = 9,
};

// How far a box of w × h moves left (dx) and up (dy) for the anchor.
template <class T>
struct AnchorShift {
  T dx = 0, dy = 0;
};

// Halves of integers are divisions truncated toward zero; of floats exact halves.
template <class T>
constexpr AnchorShift<T> anchorShift(int32_t anchor, T w, T h) {
  switch (anchor) {
    case kAnchorBottomLeft:
      return {0, h};
    case kAnchorBottomCenter:
      return {w / 2, h};
    case kAnchorBottomRight:
      return {w, h};
    case kAnchorMiddleLeft:
      return {0, h / 2};
    case kAnchorCenter:
      return {w / 2, h / 2};
    case kAnchorMiddleRight:
      return {w, h / 2};
    case kAnchorTopCenter:
      return {w / 2, 0};
    case kAnchorTopRight:
      return {w, 0};
    default:
      return {0, 0};
  }
}

}  // namespace ombrix
