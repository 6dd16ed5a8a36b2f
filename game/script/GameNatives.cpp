/*
 * Carries out the calls by which a running script reaches the client: cache, server packets,
 * players, chat and dialogs, sounds and images. A native typically converts its script arguments,
 * finds the client object it needs, hands the work over and gives back a script value, or
 * kNullValue when there is nothing to give. The gn helpers do the conversions, the lookups and the
 * room comparison for several natives at once. State kept between calls lies outside the
 * functions: the core's list of audio players and the engine's score mailbox. The table at the end
 * ties the numbers to the functions, and install() must have handed it over before the machine can
 * reach them.
 */
#include "game/script/GameNatives.h"

#include <algorithm>
#include <optional>
#include <vector>

#include "core/ClientShell.h"
#include "core/OmbrixClient.h"
#include "core/OmbrixPacket.h"
#include "core/Tracer.h"
#include "game/audio/OMXAudioPlayer.h"
#include "game/cache/OmbrixGameCache.h"
#include "game/room/GameRoom.h"
#include "game/room/GameRoomWebController.h"
#include "game/room/ScriptController.h"
#include "game/room/ScriptView.h"
#include "game/script/BaseScriptEngine.h"
#include "game/script/STLScriptCore.h"
#include "game/script/ScriptError.h"
#include "game/script/ScriptValues.h"
#include "platform/foundation/MainThreadRequests.h"
#include "platform/foundation/RunLoop.h"
#include "platform/gfx/GraphicsContext.h"
#include "platform/gfx/Image.h"
#include "platform/ui/Application.h"
#include "platform/ui/SavedPhotosAlbum.h"
#include "platform/ui/Window.h"

// The ERROR lines of these natives name the engine's "execute", like the interpreter's.
#define GAME_NATIVE_ERROR(...)                                                        \
  ::ombrix::Tracer::sharedTracer().output("STLScriptEngine.cpp", __LINE__, "execute", \
                                          ::ombrix::kTraceError, __VA_ARGS__)

namespace ombrix {

namespace gamenatives {

namespace {

using platform::String;
using platform::Value;

// --- Arguments and results

std::optional<String> gnTextArg(STLScriptCore& core, ScriptValue v) {
  // A value that is not data and data that is not text both end as nothing, so callers have a
  // single test to make.
  const PData* data = core.pool().data(v);
  return data ? data->newString() : std::nullopt;
}

// Every argument from `from` on as a string; nothing when one is not UTF-8 text.
std::optional<std::vector<String>> gnTextArgs(STLScriptCore& core, const NativeArgs& args,
                                              uint32_t from) {
  // It is all or nothing, but an empty range is a success: with `from` at or past the count the
  // result is an empty vector, not nullopt. So confirmQuit with just its integer still goes
  // through.
  std::vector<String> texts;
  for (uint32_t i = from; i < args.count(); ++i) {
    std::optional<String> text = gnTextArg(core, args[i]);
    if (!text) return std::nullopt;
    texts.push_back(std::move(*text));
  }
  return texts;
}

// An empty view gives an empty text, which the script can tell from null.
ScriptValue gnNewText(STLScriptCore& core, std::string_view bytes) {
  PData* data = core.pool().newData();
  appendRaw(data->bytes, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
  return data->value();
}

// Ids and names may arrive as strings or as numbers, and the script gets text either way: the
// number 1234 becomes "1234". A value of another kind becomes an empty text.
ScriptValue gnStringText(STLScriptCore& core, const Value& value) {
  if (value.isString()) return gnNewText(core, platform::toUtf8(value.string()));
  if (value.isNumber()) return gnNewText(core, std::to_string(value.longLongValue()));
  return gnNewText(core, {});
}

// The wrapper shares ownership, so the host object lives at least as long as the wrapper holds it.
// gnHostArg takes it out again and has to ask for the same T.
template <class T>
ScriptValue gnWrap(STLScriptCore& core, std::shared_ptr<T> object) {
  PNSObject* wrapper = core.pool().newNSObject();
  wrapper->setHost(std::move(object));
  return wrapper->value();
}

// Null when the value is no wrapper or sharedHost finds no T in it; callers treat both as a wrong
// argument.
template <class T>
std::shared_ptr<T> gnHostArg(STLScriptCore& core, ScriptValue v) {
  const PNSObject* wrapper = core.pool().nsObject(v);
  return wrapper ? wrapper->sharedHost<T>() : nullptr;
}

// --- The client

std::shared_ptr<GameRoomWebController> gnGameRooms() {
  // Callers must expect null. A pointer they do get keeps the controller alive while the native
  // uses it.
  return GameRoomWebController::kept().ifHeld(clientServices().newgamerooms());
}

std::shared_ptr<ScriptController> gnPlayingScreen() {
  const std::shared_ptr<GameRoomWebController> rooms = gnGameRooms();
  return rooms ? rooms->playingScreen() : nullptr;
}

// Whether the playing game is this very game: its room id (0 without a game or a room)
// equals the engine's room.
bool gnRoomCheck(STLScriptCore& core, const std::shared_ptr<ScriptController>& screen) {
  // A missing screen or room counts as 0, and so does a missing engine. With no game playing and
  // an engine in room 0 the comparison is therefore 0 == 0 and passes, which is why a true result
  // does not prove that there is a screen.
  const int32_t roomId = screen && screen->room() ? screen->room()->roomId : 0;
  const BaseScriptEngine* engine = core.engine();
  return roomId == (engine ? engine->room() : 0);
}

// The playing screen when the room check passes.
std::shared_ptr<ScriptController> gnRoomScreen(STLScriptCore& core) {
  // The screen is tested on its own because the check also passes for a null screen when the
  // engine's room is 0.
  std::shared_ptr<ScriptController> screen = gnPlayingScreen();
  return screen && gnRoomCheck(core, screen) ? screen : nullptr;
}

// The games tab controller when the room check passes.
std::shared_ptr<GameRoomWebController> gnRoomController(STLScriptCore& core) {
  // Only the controller has to exist here; a null playing screen goes into the check as room 0.
  std::shared_ptr<GameRoomWebController> rooms = gnGameRooms();
  return rooms && gnRoomCheck(core, rooms->playingScreen()) ? rooms : nullptr;
}

std::shared_ptr<OmbrixGameCache> gnGameCache() {
  return OmbrixGameCache::kept().ifHeld(clientServices().gameCache());
}

int32_t gnNameCount(STLScriptCore& core) {
  return core.engine() ? static_cast<int32_t>(core.engine()->names().size()) : 0;
}

// Whether the integer index lies below the count, compared unsigned as the device did.
bool gnIndexBelow(int32_t index, int32_t count) {
  // The cast lets one compare reject both ends: -1 becomes 4294967295, which lies below no count a
  // list of players can have, and with three names 3 is refused while 2 passes.
  return static_cast<uint32_t>(index) < static_cast<uint32_t>(count);
}

// The player's name at the index; nothing after the ERROR line when the index is at or
// past the number of names.
std::optional<Value> gnNameToDisplay(STLScriptCore& core, int32_t index) {
  // One copy serves both the bounds test and the read. Calling names() twice could give two
  // different lists, since setPlayers may replace them on another thread in between.
  const platform::Array names = core.engine() ? core.engine()->names() : platform::Array{};
  if (!gnIndexBelow(index, static_cast<int32_t>(names.size()))) {
    GAME_NATIVE_ERROR("index out of bounds %d, failed to display username", index);
    return std::nullopt;
  }
  return names[static_cast<size_t>(index)];
}

ScriptValue gnSendGamePacket(STLScriptCore& core, const NativeArgs& args, int32_t cmd) {
  OmbrixPacket packet(cmd);
  // The room goes in ahead of the script's arguments, which follow in their own order; without an
  // engine it is 0. The packet goes out without a room check.
  packet.addInt(core.engine() ? core.engine()->room() : 0);
  for (uint32_t i = 0; i < args.count(); ++i) packet.addObject(convertToNS(args[i], core.pool()));
  ombrixClient().send(packet.array());
  return kNullValue;
}

// --- Sounds

// The player when the argument wraps one of this core's live players.
std::shared_ptr<OMXAudioPlayer> gnUsablePlayer(STLScriptCore& core, ScriptValue v) {
  std::shared_ptr<OMXAudioPlayer> player = gnHostArg<OMXAudioPlayer>(core, v);
  // A script can still hold the wrapper after soundDestroy, so a live shared pointer is not
  // enough: the player must be unmarked and also stand in this core's list.
  if (!player || player->destroy()) return nullptr;
  const auto& players = core.audioPlayers();
  return std::find(players.begin(), players.end(), player) != players.end() ? player : nullptr;
}

// What is left of a core's sounds when it is destroyed stops with the game.
void gnCloseSounds(std::vector<std::shared_ptr<OMXAudioPlayer>>& players) {
  // Marking comes before stopping, so gnUsablePlayer refuses a player from that moment on. A
  // paused player is only marked. The list itself is left as it is.
  for (const std::shared_ptr<OMXAudioPlayer>& player : players) {
    player->setDestroy(true);
    if (player->player().isPlaying()) player->player().stop();
  }
}

// Seconds truncated toward zero, kept inside the script's integers.
ScriptValue gnSeconds(double seconds) {
  // The clamp has to come before the cast, because converting a double beyond the integer's range
  // is undefined. 3.9 gives 3, -3.9 gives -3, and an infinite length gives 1000000000, which still
  // fits 32 bits.
  return intValue(static_cast<int64_t>(std::clamp(seconds, -1e9, 1e9)));
}

// --- Screenshots

platform::ImagePtr gnRenderOnMain(std::function<platform::View*()> pick) {
  // The task captures `image` and `pick` by reference, so this relies on run() returning only
  // after the task has ended. `pick` is called inside the task so that the view is also looked up
  // on the main thread; a null view leaves the image null.
  platform::ImagePtr image;
  platform::MainThreadRequests::run([&] {
    if (platform::View* view = pick()) image = gameViewScreenshot(*view);
  });
  return image;
}

}  // namespace

// --- Cache and packets

ScriptValue cacheRequest(STLScriptCore& core, const NativeArgs& args) {
  // One key that is not text cancels the whole request, including the keys before it.
  const std::optional<std::vector<String>> keys = gnTextArgs(core, args, 0);
  if (!keys) return kNullValue;
  if (std::shared_ptr<OmbrixGameCache> cache = gnGameCache()) cache->requestDataWithKeys(*keys);
  return kNullValue;
}

// Gives the script either the path of a cached file or, when the second argument is the integer 1,
// its contents. Null covers a bad key, no cache, no path for the key and a file that could not be
// read.
ScriptValue cacheTake(STLScriptCore& core, const NativeArgs& args) {
  const std::optional<String> key = gnTextArg(core, args[0]);
  const std::shared_ptr<OmbrixGameCache> cache = gnGameCache();
  if (!key || !cache) return kNullValue;
  const std::optional<String> path = cache->newDataWithKey(*key);
  if (!path) return kNullValue;
  // Only the integer 1 selects the contents; any other second argument gives the path, as if it
  // were absent. The contents come back in an object wrapper, not as script data, so natives that
  // expect text do not accept them.
  if (args.count() >= 2 && isInt(args[1]) && intOf(args[1]) == 1) {
    const std::optional<platform::Data> contents = OmbrixGameCache::newFileData(*path);
    if (!contents) return kNullValue;
    PNSObject* wrapper = core.pool().newNSObject();
    wrapper->obj = Value(*contents);
    return wrapper->value();
  }
  return gnNewText(core, platform::toUtf8(*path));
}

// Shares its packet layout with sendGameDataSecondary; only the command number differs.
ScriptValue sendGameData(STLScriptCore& core, const NativeArgs& args) {
  return gnSendGamePacket(core, args, kCmdGameData);
}

ScriptValue sendGameDataSecondary(STLScriptCore& core, const NativeArgs& args) {
  return gnSendGamePacket(core, args, kCmdGameDataSecondary);
}

ScriptValue sendScoreReport(STLScriptCore& core, const NativeArgs& args) {
  const BaseScriptEngine* engine = core.engine();
  // Here the game id and the opponent's score stand between the room and the arguments. In room
  // 12, game 3, with a foescore of 50, the arguments 7 and 9 give command, 12, 3, 50, 7, 9.
  platform::Array packet{kCmdGameScoreReport, engine ? engine->room() : 0,
                         engine ? engine->gameId() : 0, engine ? engine->foescore() : 0};
  for (uint32_t i = 0; i < args.count(); ++i) packet.push_back(convertToNS(args[i], core.pool()));
  ombrixClient().send(Value(std::move(packet)));
  return kNullValue;
}

// --- Players

ScriptValue playerIds(STLScriptCore& core, const NativeArgs&) {
  // The result is an array in any case, empty without an engine, so a script can take its length
  // without testing for null.
  const platform::Array ids = core.engine() ? core.engine()->userids() : platform::Array{};
  PArray* array = core.pool().newArray();
  for (const Value& id : ids) {
    const ScriptValue text = gnStringText(core, id);
    array->elements.push_back(text);
  }
  return array->value();
}

ScriptValue drawPlayerName(STLScriptCore& core, const NativeArgs& args) {
  if (!isInt(args[0])) return kNullValue;
  const int32_t index = intOf(args[0]);
  // The index is tested before the room, so a bad index is logged even when another game is on the
  // screen.
  const std::optional<Value> name = gnNameToDisplay(core, index);
  if (!name) return kNullValue;
  const std::shared_ptr<ScriptController> screen = gnRoomScreen(core);
  if (!screen) return kNullValue;
  // The script passes colour before alpha; the label takes alpha first.
  platform::Array label{name->isString() ? *name : Value(String()),
                        args.intAt(1),
                        args.intAt(2),
                        args.intAt(3),
                        args.intAt(5),
                        args.intAt(4),
                        index,
                        args.count() > 6 ? args.intAt(6) : kNameLabelDefaultWidth};
  // The label has eight elements, or nine when the script passes an eighth argument.
  if (args.count() > 7) label.push_back(args.intAt(7));
  screen->drawUserName(Value(std::move(label)));
  return kNullValue;
}

// The script polls this. A first call sends the request and gives kNoScoreRequest, as do further
// calls while the answer is out. Once setUserScore has stored, say, 70, the next call gives 70 and
// empties the mailbox, and the call after that sends a new request.
ScriptValue requestMyScore(STLScriptCore& core, const NativeArgs& args) {
  if (!isInt(args[0])) return kNullValue;
  BaseScriptEngine* engine = core.engine();
  if (!engine) return kNullValue;
  if (engine->userScore() == BaseScriptEngine::kNoScoreRequest) {
    // The index matters only when a request is about to be sent. It is tested before the mailbox
    // is touched, so the throw leaves the mailbox empty and a later call with a good index can
    // still ask.
    const platform::Array ids = engine->userids();
    const int32_t index = intOf(args[0]);
    if (!gnIndexBelow(index, static_cast<int32_t>(ids.size())))
      throw ScriptError("index " + std::to_string(index) + " beyond the players' ids");
    // The mailbox is marked before the packet leaves. Marking it afterwards could overwrite an
    // answer that had already come in, and since only one exchange can succeed, two callers cannot
    // both send.
    if (engine->exchangeUserScore(BaseScriptEngine::kNoScoreRequest,
                                  BaseScriptEngine::kScoreRequested)) {
      const Value& id = ids[static_cast<size_t>(index)];
      const std::string idText = id.isString()   ? platform::toUtf8(id.string())
                                 : id.isNumber() ? std::to_string(id.longLongValue())
                                                 : std::string();
      // The id travels as the bytes of its text, so 1234 is sent as "1234". The game id comes
      // before the room here, the reverse of sendScoreReport.
      ombrixClient().send(Value::array(
          {kCmdGameMyScore, platform::dataFromBytes(idText), engine->gameId(), engine->room()}));
    }
  }
  // The answer is given once; then the mailbox is empty again.
  for (;;) {
    // The screen may store a score between this read and the exchange below. The exchange then
    // fails and the loop reads again, so a newer score is neither lost nor wiped.
    const int32_t score = engine->userScore();
    // Both marks are reported as kNoScoreRequest, so the script has one value to test for "no
    // answer yet" and does not see kScoreRequested.
    if (score == BaseScriptEngine::kScoreRequested || score == BaseScriptEngine::kNoScoreRequest)
      return intValue(BaseScriptEngine::kNoScoreRequest);
    if (engine->exchangeUserScore(score, BaseScriptEngine::kNoScoreRequest)) return intValue(score);
  }
}

ScriptValue playerName(STLScriptCore& core, const NativeArgs& args) {
  if (!isInt(args[0])) return kNullValue;
  const std::optional<Value> name = gnNameToDisplay(core, intOf(args[0]));
  // Only the room numbers are compared, as nothing is drawn: an engine in room 0 gets the name
  // even without a playing screen.
  if (!name || !gnRoomCheck(core, gnPlayingScreen())) return kNullValue;
  return gnStringText(core, *name);
}

ScriptValue erasePlayerName(STLScriptCore& core, const NativeArgs& args) {
  if (!isInt(args[0])) return kNullValue;
  const int32_t index = intOf(args[0]);
  // Only the index goes to the screen, so the count is enough and the name is not read.
  if (!gnIndexBelow(index, gnNameCount(core))) {
    GAME_NATIVE_ERROR("index out of bounds %d, failed to hide username", index);
    return kNullValue;
  }
  if (std::shared_ptr<ScriptController> screen = gnRoomScreen(core)) screen->hideUserName(index);
  return kNullValue;
}

// --- Chat, cards and the controller's flows

ScriptValue placeChat(STLScriptCore& core, const NativeArgs& args) {
  if (args.count() < 7) return kNullValue;
  const std::shared_ptr<ScriptController> screen = gnRoomScreen(core);
  if (!screen) return kNullValue;
  std::vector<int32_t> colors;
  // The arguments from the eighth on are colours, as many as the script likes: nine arguments give
  // two, seven give an empty list.
  for (uint32_t i = 7; i < args.count(); ++i) colors.push_back(args.intAt(i));
  screen->displayChat(args.intAt(0), args.intAt(1), args.intAt(2), args.intAt(3), args.intAt(4),
                      args.intAt(5), args.intAt(6), std::move(colors));
  return kNullValue;
}

ScriptValue openChatInput(STLScriptCore& core, const NativeArgs&) {
  if (std::shared_ptr<ScriptController> screen = gnRoomScreen(core)) screen->showInput();
  return kNullValue;
}

ScriptValue openUserCard(STLScriptCore& core, const NativeArgs& args) {
  if (!isInt(args[0])) return kNullValue;
  if (std::shared_ptr<ScriptController> screen = gnRoomScreen(core))
    screen->showUserInfo(intOf(args[0]));
  return kNullValue;
}

ScriptValue closeGuide(STLScriptCore& core, const NativeArgs& args) {
  if (!isInt(args[0])) return kNullValue;
  if (std::shared_ptr<GameRoomWebController> rooms = gnRoomController(core))
    rooms->scriptQuitGuide(intOf(args[0]));
  return kNullValue;
}

// The controller receives the integer and then the texts in their order: 2, "Leave?", "Yes"
// arrives as an array of those three. One text that cannot be read cancels the whole call.
ScriptValue confirmQuit(STLScriptCore& core, const NativeArgs& args) {
  if (!isInt(args[0])) return kNullValue;
  const std::optional<std::vector<String>> texts = gnTextArgs(core, args, 1);
  if (!texts) return kNullValue;
  const std::shared_ptr<GameRoomWebController> rooms = gnRoomController(core);
  if (!rooms) return kNullValue;
  platform::Array array{intOf(args[0])};
  for (const String& text : *texts) array.push_back(text);
  rooms->scriptQuitGame(Value(std::move(array)));
  return kNullValue;
}

ScriptValue showScriptAlert(STLScriptCore& core, const NativeArgs& args) {
  const std::optional<String> alertId = gnTextArg(core, args[0]);
  const std::optional<String> message = gnTextArg(core, args[1]);
  // The titles start at the fourth argument, after the id, the message and an integer. With three
  // arguments the list is empty and the alert is still handed on.
  const std::optional<std::vector<String>> buttons = gnTextArgs(core, args, 3);
  if (!alertId || !message || !buttons) return kNullValue;
  const std::shared_ptr<GameRoomWebController> rooms = gnRoomController(core);
  if (!rooms) return kNullValue;
  platform::Array array{*alertId, *message, args.intAt(2)};
  for (const String& title : *buttons) array.push_back(title);
  rooms->scriptShowAlert(Value(std::move(array)));
  return kNullValue;
}

ScriptValue openPage(STLScriptCore& core, const NativeArgs& args) {
  if (!core.pool().data(args[0])) return kNullValue;
  // The first argument is converted again here with the rest, so the array starts with it and
  // keeps the script's order.
  const std::optional<std::vector<String>> texts = gnTextArgs(core, args, 0);
  if (!texts) return kNullValue;
  const std::shared_ptr<GameRoomWebController> rooms = gnRoomController(core);
  if (!rooms) return kNullValue;
  platform::Array array;
  for (const String& text : *texts) array.push_back(text);
  rooms->scriptOpenUrl(Value(std::move(array)));
  return kNullValue;
}

// --- Host

ScriptValue roomFlag400(STLScriptCore&, const NativeArgs&) {
  // Reads the room of whatever game is playing, without comparing it with the engine's. An
  // attribute of 0xC00 contains the 0x400 bit and gives 1, 0x800 gives 0, and so does a missing
  // screen or room.
  const std::shared_ptr<ScriptController> screen = gnPlayingScreen();
  const int32_t attribute = screen && screen->room() ? screen->room()->attribute : 0;
  return intValue((attribute & kRoomFlag400) != 0 ? 1 : 0);
}

ScriptValue purchase(STLScriptCore&, const NativeArgs&) {
  clientNotices().showAlert(String(), u"This version of Ombrix doesn't support In-App Purchase");
  return kNullValue;
}

ScriptValue openWebDialog(STLScriptCore& core, const NativeArgs& args) {
  const std::optional<String> address = gnTextArg(core, args[0]);
  if (!address) return kNullValue;
  // This goes to the playing screen directly, without the room comparison that openPage makes.
  if (std::shared_ptr<ScriptController> screen = gnPlayingScreen()) screen->webDlgShow(*address);
  return kNullValue;
}

ScriptValue highlightTap(STLScriptCore&, const NativeArgs& args) {
  // All four values must be integers before any is used, so a half-valid rectangle is not shown.
  for (uint32_t i = 0; i < 4; ++i)
    if (!isInt(args[i])) return kNullValue;
  if (std::shared_ptr<ScriptController> screen = gnPlayingScreen())
    screen->tapHighlight(
        platform::Rect(static_cast<float>(args.intAt(0)), static_cast<float>(args.intAt(1)),
                       static_cast<float>(args.intAt(2)), static_cast<float>(args.intAt(3))));
  return kNullValue;
}

// soundPlay does not consult this setting, so a script that wants to respect it has to ask here
// first.
ScriptValue soundEnabled(STLScriptCore&, const NativeArgs&) {
  return intValue(clientAccount().gameAudioEnable());
}

// --- Sounds

ScriptValue soundCreate(STLScriptCore& core, const NativeArgs& args) {
  // An argument that is not data gives null silently; data that is not text also logs the ERROR
  // line.
  const PData* data = core.pool().data(args[0]);
  if (!data) return kNullValue;
  const std::optional<String> path = data->newString();
  if (!path) {
    GAME_NATIVE_ERROR("file path is null on creating audio");
    return kNullValue;
  }
  std::shared_ptr<OMXAudioPlayer> player = OMXAudioPlayer::createWithFilestr(*path);
  if (!player) return kNullValue;
  // The closer is set before the player enters the list, so the core has no listed player without
  // a way to stop it. Setting it again for later players stores the same function.
  core.setSoundCloser(gnCloseSounds);
  // The list and the wrapper each hold the player, so it goes on living if the script drops the
  // wrapper, until soundDestroy or the end of the core. The list must take its copy first, because
  // the move below empties `player`.
  core.audioPlayers().push_back(player);
  return gnWrap(core, std::move(player));
}

ScriptValue soundPlay(STLScriptCore& core, const NativeArgs& args) {
  if (std::shared_ptr<OMXAudioPlayer> p = gnUsablePlayer(core, args[0])) {
    // Without a second argument the player keeps the loop count it had.
    if (args.count() >= 2) p->player().setNumberOfLoops(args.intAt(1));
    p->player().play();
  }
  return kNullValue;
}

ScriptValue soundPause(STLScriptCore& core, const NativeArgs& args) {
  if (std::shared_ptr<OMXAudioPlayer> p = gnUsablePlayer(core, args[0])) p->player().pause();
  return kNullValue;
}

ScriptValue soundStop(STLScriptCore& core, const NativeArgs& args) {
  // The player stays in the list, so it can be played again; only soundDestroy gives it up.
  if (std::shared_ptr<OMXAudioPlayer> p = gnUsablePlayer(core, args[0])) p->player().stop();
  return kNullValue;
}

ScriptValue soundDestroy(STLScriptCore& core, const NativeArgs& args) {
  std::shared_ptr<OMXAudioPlayer> p = gnUsablePlayer(core, args[0]);
  if (!p) return kNullValue;
  // After the mark and the removal from the list, a wrapper the script still holds is refused by
  // gnUsablePlayer. `p` is a reference of its own, so the erase cannot end the player while it is
  // in use here.
  p->setDestroy(true);
  if (p->player().isPlaying()) p->player().stop();
  std::erase(core.audioPlayers(), p);
  return kNullValue;
}

ScriptValue soundIsPlaying(STLScriptCore& core, const NativeArgs& args) {
  const std::shared_ptr<OMXAudioPlayer> p = gnUsablePlayer(core, args[0]);
  // There are three answers: 1 playing, 0 not playing, null for no usable player. A script that
  // tests only for 1 cannot tell the last two apart.
  return p ? intValue(p->player().isPlaying() ? 1 : 0) : kNullValue;
}

ScriptValue soundDuration(STLScriptCore& core, const NativeArgs& args) {
  const std::shared_ptr<OMXAudioPlayer> p = gnUsablePlayer(core, args[0]);
  // Whole seconds only: a sound of 2.7 seconds reports 2, and one shorter than a second reports 0.
  return p ? gnSeconds(p->player().duration()) : kNullValue;
}

ScriptValue soundPosition(STLScriptCore& core, const NativeArgs& args) {
  const std::shared_ptr<OMXAudioPlayer> p = gnUsablePlayer(core, args[0]);
  return p ? gnSeconds(p->player().currentTime()) : kNullValue;
}

ScriptValue soundPrepare(STLScriptCore& core, const NativeArgs& args) {
  const std::shared_ptr<OMXAudioPlayer> p = gnUsablePlayer(core, args[0]);
  return p ? intValue(p->player().prepareToPlay() ? 1 : 0) : kNullValue;
}

ScriptValue soundSeek(STLScriptCore& core, const NativeArgs& args) {
  if (std::shared_ptr<OMXAudioPlayer> p = gnUsablePlayer(core, args[0]))
    if (p->player().prepareToPlay()) p->player().setCurrentTime(args.intAt(1));
  return kNullValue;
}

// --- Images

ScriptValue takeScreenshot(STLScriptCore& core, const NativeArgs& args) {
  if (args.count() == 0 || !isInt(args[0])) return kNullValue;
  // Zero and above name a draw buffer of the script, -1 the game view, and anything lower the
  // whole key window.
  const int32_t source = intOf(args[0]);
  platform::ImagePtr image;
  if (source >= 0) {
    // The cast gives null for an empty buffer as well as for a context that is not a bitmap, so
    // both end as a null result.
    const auto* bitmap = dynamic_cast<const platform::BitmapContext*>(core.buffer(source).get());
    if (bitmap) image = bitmap->makeImage();
  } else if (source == -1) {
    // This shared pointer outlives the wait in gnRenderOnMain, so the task there can use the
    // screen by reference.
    const std::shared_ptr<ScriptController> screen = gnPlayingScreen();
    if (screen)
      image = gnRenderOnMain([&]() -> platform::View* { return screen->screenView().get(); });
  } else {
    image = gnRenderOnMain(
        []() -> platform::View* { return platform::Application::shared().keyWindow(); });
  }
  return image ? gnWrap(core, std::move(image)) : kNullValue;
}

ScriptValue encodeImage(STLScriptCore& core, const NativeArgs& args) {
  const std::shared_ptr<platform::Image> image = gnHostArg<platform::Image>(core, args[0]);
  const std::optional<String> format = gnTextArg(core, args[1]);
  if (!image || !format) return kNullValue;
  std::optional<platform::Data> encoded;
  // The names must match exactly; "PNG" or "jpg" leaves `encoded` empty and gives null, as a
  // failed encoding does.
  if (*format == u"png") {
    encoded = image->pngData();
  } else if (*format == u"jpeg") {
    // The script's quality is a percentage: 85 becomes 0.85 and the default 40 becomes 0.4. The
    // clamp turns 150 into 1.0 and -5 into 0.0.
    const int32_t quality = args.count() >= 3 ? args.intAt(2) : kDefaultJpegQuality;
    encoded = image->jpegData(std::clamp(static_cast<float>(quality) / 100.0f, 0.0f, 1.0f));
  }
  if (!encoded) return kNullValue;
  // The bytes are copied into script data, so the result no longer depends on the image or its
  // wrapper.
  PData* data = core.pool().newData();
  appendRaw(data->bytes, encoded->data(), encoded->size());
  return data->value();
}

ScriptValue saveToAlbum(STLScriptCore& core, const NativeArgs& args) {
  std::shared_ptr<platform::Image> image = gnHostArg<platform::Image>(core, args[0]);
  if (!image) return kNullValue;
  // The album belongs to the main thread; nothing waits for the write.
  auto save = [image = std::move(image)] { platform::SavedPhotosAlbum::saveImage(*image); };
  // The task owns a share of the image, which therefore survives even if the script drops its
  // wrapper before the main thread gets to it. The script gets null whether or not the save
  // succeeds.
  platform::runOnMainThread(std::move(save));
  return kNullValue;
}

namespace {

constexpr ClientNativeTable makeClientNatives() {
  // The braces clear the table, so numbers not assigned below, such as 98 or 100, stay empty. The
  // numbers have to agree with those beside the declarations in the header, as the script knows a
  // native by its number alone.
  ClientNativeTable t{};
  t[41] = cacheRequest;
  t[42] = cacheTake;
  t[43] = sendGameData;
  t[84] = sendScoreReport;
  t[86] = playerIds;
  t[87] = drawPlayerName;
  t[88] = requestMyScore;
  t[89] = placeChat;
  t[90] = openChatInput;
  t[91] = openUserCard;
  t[92] = sendGameDataSecondary;
  t[93] = closeGuide;
  t[94] = confirmQuit;
  t[95] = erasePlayerName;
  t[96] = showScriptAlert;
  t[97] = openPage;
  t[99] = playerName;
  t[101] = roomFlag400;
  t[105] = purchase;
  t[109] = openWebDialog;
  t[110] = highlightTap;
  t[111] = soundCreate;
  t[112] = soundPlay;
  t[113] = soundPause;
  t[114] = soundStop;
  t[115] = soundDestroy;
  t[116] = soundIsPlaying;
  t[117] = soundDuration;
  t[118] = soundPosition;
  t[119] = soundPrepare;
  t[120] = soundSeek;
  t[121] = soundEnabled;
  t[122] = takeScreenshot;
  t[123] = encodeImage;
  t[124] = saveToAlbum;
  return t;
}

// constinit forces the table to be built at compile time, so it is complete before any other
// static object's constructor could call install(). The machine is given its address, which stays
// valid for the whole run.
constinit const ClientNativeTable kClientNatives = makeClientNatives();

}  // namespace

// Repeated calls hand over the same address.
void install() {
  installClientNatives(&kClientNatives);
}

}  // namespace gamenatives

}  // namespace ombrix
