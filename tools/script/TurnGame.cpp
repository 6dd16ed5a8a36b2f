/*
 * Builds a small turn game as assembler text and assembles it into a script image on request. The
 * code ahead of the first label ties the exported names to global slots and seeds part of the
 * state, and the handlers then pass values to one another through globals. A touch leaves its
 * point in 24 for the next paint, and a server message leaves its outcome in 22 for the next
 * execute. "start" has to run before "paint", as it makes the sprite buffer that "paint" draws.
 */
#include "tools/script/TurnGame.h"

#include "tools/script/ScriptAssembler.h"

namespace ombrix {

// The number of an .export has to match the STORE16 after that handler's PUSH_ADDR16: "paint 8"
// goes with "PUSH_ADDR16 paint" and "STORE16 8". A native leaves a result on the stack, so a
// handler either drops it with POP or returns it, as "flow" does.
std::string turnGameSource() {
  // LOAD8 -1 is a handler's first argument and -2 its second. A touch at (260, 20) passes 260 >=
  // 250 and 20 < 44 and asks to quit; (260, 44) fails the second test and is a move. The button is
  // painted at 250..314 by 6..38, inside that area, so moving one means moving the other. Global
  // 24 starts as [0, 0] so that "paint" can index it before any touch. "paint" selects buffer 0
  // first because "start" leaves the sprite selected.
  return ".export initialize 3\n.export start 4\n.export oncmd 5\n.export touch 6\n"
         ".export execute 7\n.export paint 8\n.export flow 9\n.export quitGameCallback 10\n"
         " PUSH_ADDR16 initialize\n STORE16 3\n PUSH_ADDR16 start\n STORE16 4\n"
         " PUSH_ADDR16 oncmd\n STORE16 5\n PUSH_ADDR16 touch\n STORE16 6\n"
         " PUSH_ADDR16 execute\n STORE16 7\n PUSH_ADDR16 paint\n STORE16 8\n"
         " PUSH_ADDR16 flow\n STORE16 9\n PUSH_ADDR16 quitGameCallback\n STORE16 10\n"
         " PUSH_INT8 0\n STORE16 20\n PUSH_INT8 0\n STORE16 23\n"
         " PUSH_INT8 0\n PUSH_INT8 0\n MAKE_ARRAY 2\n STORE16 24\n END\n"
         "initialize: LOAD16 20\n PUSH_INT8 1\n ADD\n STORE16 20\n"
         " LOAD16 20\n PUSH_INT8 1\n EQ\n JMP_FALSE8 init2\n PUSH_INT8 30\n RETURN\n"
         "init2: LOAD16 20\n PUSH_INT8 2\n EQ\n JMP_FALSE8 init3\n PUSH_INT8 60\n RETURN\n"
         "init3: PUSH_INT8 -1\n RETURN\n"
         "start: PUSH_INT8 0\n STORE16 21\n"
         " PUSH_INT8 16\n PUSH_INT8 16\n NATIVE newBuffer 2\n STORE16 26\n"
         " LOAD16 26\n NATIVE selectBuffer 1\n POP\n PUSH_INT32 65280\n NATIVE setColor 1\n POP\n"
         " PUSH_INT8 0\n PUSH_INT8 0\n PUSH_INT8 16\n PUSH_INT8 16\n NATIVE fillRect 4\n POP\n"
         // The first player's name over the board, and the chat below it, in white.
         " PUSH_INT8 0\n PUSH_INT8 10\n PUSH_INT8 10\n PUSH_INT8 14\n PUSH_INT32 16777215\n"
         " PUSH_INT8 100\n NATIVE drawPlayerName 6\n POP\n"
         " PUSH_INT8 0\n PUSH_INT16 300\n PUSH_INT16 320\n PUSH_INT8 120\n PUSH_INT8 12\n"
         " PUSH_INT32 16777215\n PUSH_INT8 80\n NATIVE placeChat 7\n POP\n"
         " PUSH_INT8 0\n RETURN\n"
         "oncmd: LOAD8 -1\n PUSH_INT8 0\n INDEX_GET\n STORE16 22\n"
         " LOAD16 23\n PUSH_INT8 1\n ADD\n STORE16 23\n PUSH_INT8 0\n RETURN\n"
         // A touch on "Quit" (the top right corner) asks the quit question, as flow 2 does;
         // any other touch is the player's move: kept, and sent as [15, room, x, y].
         "touch: LOAD8 -1\n PUSH_INT16 250\n GE\n JMP_FALSE8 move\n"
         " LOAD8 -2\n PUSH_INT8 44\n LT\n JMP_FALSE8 move\n"
         " PUSH_INT8 1\n PUSH_DATA \"bye\"\n NATIVE confirmQuit 2\n POP\n PUSH_INT8 0\n RETURN\n"
         "move: LOAD8 -1\n LOAD8 -2\n MAKE_ARRAY 2\n STORE16 24\n"
         " LOAD8 -1\n LOAD8 -2\n NATIVE sendGameData 2\n POP\n PUSH_INT8 0\n RETURN\n"
         // The controller's flows: 1 an alert, 2 the quit question, 3 the result page.
         "flow: LOAD8 -1\n PUSH_INT8 1\n EQ\n JMP_FALSE8 flow2\n"
         " PUSH_DATA \"again\"\n PUSH_DATA \"Play again?\"\n PUSH_INT8 0\n PUSH_DATA \"Yes\"\n"
         " PUSH_DATA \"No\"\n NATIVE showScriptAlert 5\n RETURN\n"
         "flow2: LOAD8 -1\n PUSH_INT8 2\n EQ\n JMP_FALSE8 flow3\n"
         " PUSH_INT8 1\n PUSH_DATA \"bye\"\n NATIVE confirmQuit 2\n RETURN\n"
         "flow3: PUSH_DATA \"gameresult.html\"\n NATIVE openPage 1\n RETURN\n"
         // Quitting confirmed: back to the lobby, which closes the game.
         "quitGameCallback: PUSH_DATA \"static_game_1800\"\n NATIVE openPage 1\n RETURN\n"
         "execute: LOAD16 21\n PUSH_INT8 1\n ADD\n STORE16 21\n LOAD16 22\n RETURN\n"
         "paint: PUSH_INT8 0\n NATIVE selectBuffer 1\n POP\n"
         " PUSH_INT32 2109504\n NATIVE setColor 1\n POP\n"
         " PUSH_INT8 0\n PUSH_INT8 0\n PUSH_INT16 480\n PUSH_INT16 480\n NATIVE fillRect 4\n POP\n"
         " PUSH_INT32 16711680\n NATIVE setColor 1\n POP\n"
         " PUSH_INT8 40\n PUSH_INT8 40\n PUSH_INT8 80\n PUSH_INT8 60\n NATIVE fillRect 4\n POP\n"
         " LOAD16 26\n LOAD16 24\n PUSH_INT8 0\n INDEX_GET\n LOAD16 24\n PUSH_INT8 1\n INDEX_GET\n"
         " PUSH_INT8 0\n NATIVE drawBuffer 4\n POP\n"
         " PUSH_INT32 16777215\n NATIVE setColor 1\n POP\n"
         " PUSH_DATA \"Helvetica-Bold\"\n PUSH_INT8 14\n NATIVE setTextFont 2\n POP\n"
         " PUSH_DATA \"Turn\"\n PUSH_INT8 100\n PUSH_INT16 200\n PUSH_INT8 0\n NATIVE drawText 4\n"
         " POP\n"
         // "Quit": white on grey in the top right corner.
         " PUSH_INT32 8421504\n NATIVE setColor 1\n POP\n"
         " PUSH_INT16 250\n PUSH_INT8 6\n PUSH_INT8 64\n PUSH_INT8 32\n NATIVE fillRect 4\n POP\n"
         " PUSH_INT32 16777215\n NATIVE setColor 1\n POP\n"
         " PUSH_DATA \"Quit\"\n PUSH_INT16 266\n PUSH_INT8 14\n PUSH_INT8 0\n NATIVE drawText 4\n"
         " POP\n PUSH_INT8 0\n RETURN\n";
}

// Assembles the text anew on each call, so a caller that needs the image often should keep it.
platform::Data turnGameImage() {
  std::string error;
  // The assembler's message stays in the local string; a caller sees a refusal only as an empty
  // image, which main.cpp turns into exit status 1.
  return assembleScript(turnGameSource(), &error).value_or(platform::Data{});
}

}  // namespace ombrix
