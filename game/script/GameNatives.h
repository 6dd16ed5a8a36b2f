#pragma once
// The script machine's natives that reach beyond the script: the game resource cache, game
// packets to the server, the game screen and the games tab controller (player names, chat,
// user cards, alerts, pages, quitting, the page dialog, tap highlights), sounds,
// screenshots and images, and a few host constants. Bound by number in the machine's native
// table (ScriptNatives.cpp).
//
// They reach the client through the application delegate (ombrix()): send() for packets,
// gameCache(), newgamerooms() and its playing game, the alert box and the sound switch.
//
// Room check: the natives that act on the screen or the games tab controller act only while
// the playing game's room id (0 when there is no game or it has no room) equals the
// engine's room; otherwise they do nothing and give null.
//
// Arguments of the wrong kind (a number where a text is expected, a text that is not
// UTF-8, a wrapper of something else, an index outside the buffers) make a native do
// nothing and give null; only the ERROR lines below are logged.
//
// The machine binds these numbers and reaches the functions through the table that
// install() hands it (ScriptNatives.h): whatever creates the client's engines calls it first.
// The host constants and fixedZero need nothing of the client and are bound directly.
//
// Threads: natives run under the engine's lock on the caller's thread; screen and
// controller operations hand their work to the main thread without waiting. Screenshots of
// views are rendered on the main thread (MainThreadRequests), which serves them even while
// it waits for the engine's lock; a game view in a screenshot shows its last frame.
#include "game/script/ScriptNatives.h"

namespace ombrix {

class STLScriptCore;

namespace gamenatives {

// Host constants.
inline constexpr int32_t kHostPlatform = 4;
inline constexpr int32_t kNameLabelDefaultWidth = 200;
inline constexpr int32_t kDefaultJpegQuality = 40;
inline constexpr int32_t kRoomFlag400 = 0x400;

// Binds the natives below in the machine's table; idempotent.
void install();

ScriptValue cacheRequest(STLScriptCore& core, const NativeArgs& args);           // 41
ScriptValue cacheTake(STLScriptCore& core, const NativeArgs& args);              // 42
ScriptValue sendGameData(STLScriptCore& core, const NativeArgs& args);           // 43
ScriptValue hostPlatform(STLScriptCore& core, const NativeArgs& args);           // 82
ScriptValue hostVersion(STLScriptCore& core, const NativeArgs& args);            // 83
ScriptValue sendScoreReport(STLScriptCore& core, const NativeArgs& args);        // 84
ScriptValue playerIds(STLScriptCore& core, const NativeArgs& args);              // 86
ScriptValue drawPlayerName(STLScriptCore& core, const NativeArgs& args);         // 87
ScriptValue requestMyScore(STLScriptCore& core, const NativeArgs& args);         // 88
ScriptValue placeChat(STLScriptCore& core, const NativeArgs& args);              // 89
ScriptValue openChatInput(STLScriptCore& core, const NativeArgs& args);          // 90
ScriptValue openUserCard(STLScriptCore& core, const NativeArgs& args);           // 91
ScriptValue sendGameDataSecondary(STLScriptCore& core, const NativeArgs& args);  // 92
ScriptValue closeGuide(STLScriptCore& core, const NativeArgs& args);             // 93
ScriptValue confirmQuit(STLScriptCore& core, const NativeArgs& args);            // 94
ScriptValue erasePlayerName(STLScriptCore& core, const NativeArgs& args);        // 95
ScriptValue showScriptAlert(STLScriptCore& core, const NativeArgs& args);        // 96
ScriptValue openPage(STLScriptCore& core, const NativeArgs& args);               // 97
ScriptValue playerName(STLScriptCore& core, const NativeArgs& args);             // 99
ScriptValue roomFlag400(STLScriptCore& core, const NativeArgs& args);            // 101
ScriptValue fixedZero(STLScriptCore& core, const NativeArgs& args);              // 103 104 106 107
ScriptValue purchase(STLScriptCore& core, const NativeArgs& args);               // 105
ScriptValue openWebDialog(STLScriptCore& core, const NativeArgs& args);          // 109
ScriptValue highlightTap(STLScriptCore& core, const NativeArgs& args);           // 110
ScriptValue soundCreate(STLScriptCore& core, const NativeArgs& args);            // 111
ScriptValue soundPlay(STLScriptCore& core, const NativeArgs& args);              // 112
ScriptValue soundPause(STLScriptCore& core, const NativeArgs& args);             // 113
ScriptValue soundStop(STLScriptCore& core, const NativeArgs& args);              // 114
ScriptValue soundDestroy(STLScriptCore& core, const NativeArgs& args);           // 115
ScriptValue soundIsPlaying(STLScriptCore& core, const NativeArgs& args);         // 116
ScriptValue soundDuration(STLScriptCore& core, const NativeArgs& args);          // 117
ScriptValue soundPosition(STLScriptCore& core, const NativeArgs& args);          // 118
ScriptValue soundPrepare(STLScriptCore& core, const NativeArgs& args);           // 119
ScriptValue soundSeek(STLScriptCore& core, const NativeArgs& args);              // 120
ScriptValue soundEnabled(STLScriptCore& core, const NativeArgs& args);           // 121
ScriptValue takeScreenshot(STLScriptCore& core, const NativeArgs& args);         // 122
ScriptValue encodeImage(STLScriptCore& core, const NativeArgs& args);            // 123
ScriptValue saveToAlbum(STLScriptCore& core, const NativeArgs& args);            // 124

}  // namespace gamenatives

}  // namespace ombrix
