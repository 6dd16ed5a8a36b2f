#pragma once
// The script machine's drawing natives: draw buffers, colours, lines, rectangles, clipping,
// translation, platform-font and bitmap-font text, ZAD4 images, image files and buffer
// copies. They draw into the core's current context (STLScriptCore::context()); with none,
// they do nothing. Bound by number in the machine's native table (ScriptNatives.cpp).
//
// Host objects reach scripts as wrappers (PNSObject::setHost) of a ZAD4, a vFont or a
// platform image; a native given another kind of wrapper, or no wrapper, does nothing.
#include <cstdint>
#include <memory>

#include "game/script/ScriptNatives.h"
#include "platform/foundation/String.h"

namespace platform {
class BitmapContext;
class Font;
class GraphicsContext;
}  // namespace platform

namespace ombrix {

// A w × h bitmap of 32-bit premultiplied ARGB pixels; nullptr beyond the platform's limits.
std::shared_ptr<platform::BitmapContext> MyCreateBitmapContext(int32_t w, int32_t h);

// Draws the text with the font (nullptr: Helvetica-Bold 14) measured within width ×
// height (−1: unlimited) by the line break mode, placed by the anchor: the shift is
// computed in floating point and the position then truncated toward zero.
void CGContextDrawText(platform::GraphicsContext& context, const platform::String& text,
                       const platform::Font* font, int32_t x, int32_t y, int32_t anchor,
                       int32_t width, int32_t height, int32_t lineBreakMode);

namespace drawing {

ScriptValue selectBuffer(STLScriptCore& core, const NativeArgs& args);   // 44
ScriptValue newBuffer(STLScriptCore& core, const NativeArgs& args);      // 45
ScriptValue screenSize(STLScriptCore& core, const NativeArgs& args);     // 46
ScriptValue setColor(STLScriptCore& core, const NativeArgs& args);       // 48
ScriptValue drawLine(STLScriptCore& core, const NativeArgs& args);       // 50
ScriptValue strokeRect(STLScriptCore& core, const NativeArgs& args);     // 52
ScriptValue fillRect(STLScriptCore& core, const NativeArgs& args);       // 56
ScriptValue setTextFont(STLScriptCore& core, const NativeArgs& args);    // 59
ScriptValue fixed20(STLScriptCore& core, const NativeArgs& args);        // 60
ScriptValue drawText(STLScriptCore& core, const NativeArgs& args);       // 62
ScriptValue resetClip(STLScriptCore& core, const NativeArgs& args);      // 64
ScriptValue drawImage(STLScriptCore& core, const NativeArgs& args);      // 65
ScriptValue drawBuffer(STLScriptCore& core, const NativeArgs& args);     // 66
ScriptValue loadImages(STLScriptCore& core, const NativeArgs& args);     // 72
ScriptValue translate(STLScriptCore& core, const NativeArgs& args);      // 73
ScriptValue prepareFont(STLScriptCore& core, const NativeArgs& args);    // 74
ScriptValue loadFont(STLScriptCore& core, const NativeArgs& args);       // 76
ScriptValue addFontColor(STLScriptCore& core, const NativeArgs& args);   // 78
ScriptValue setFontColor(STLScriptCore& core, const NativeArgs& args);   // 79
ScriptValue clipRect(STLScriptCore& core, const NativeArgs& args);       // 80
ScriptValue loadImageFile(STLScriptCore& core, const NativeArgs& args);  // 85
ScriptValue textSize(STLScriptCore& core, const NativeArgs& args);       // 98

}  // namespace drawing

}  // namespace ombrix
