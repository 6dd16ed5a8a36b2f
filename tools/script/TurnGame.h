#pragma once
// A small turn game for the game room's tests, tools and benchmarks, in assembler text.
//
// "initialize" answers 30, 60, then -1 (loaded); "start" clears the turn count, prepares
// a 16 x 16 green sprite buffer, shows the first player's name and places the chat;
// "oncmd" takes element 0 of the server's message as the game's outcome; "touch" on "Quit"
// (x from 250, y under 44) asks to quit as flow 2 does, elsewhere keeps the last point and
// sends it as the move [15, room, x, y]; "execute" counts the turn and answers the outcome
// (null, so the game runs on, until a message gave one); "paint" fills the screen, draws a
// box, the sprite at the last touch, the text "Turn" and the "Quit" button; "flow" with 1
// shows an alert ("again", "Play again?", Yes and No), with 2 asks to quit (value 1, "bye"),
// with 3 opens the page "gameresult.html"; "quitGameCallback" (quitting confirmed) opens the
// lobby page "static_game_1800", which closes the game.
// Globals: 20 loading step, 21 turn, 22 outcome, 23 messages, 24 last touch, 26 sprite.
#include <string>

#include "platform/foundation/Data.h"

namespace ombrix {

std::string turnGameSource();
// The assembled image (empty when the assembler refuses it, which a test would show).
platform::Data turnGameImage();

}  // namespace ombrix
