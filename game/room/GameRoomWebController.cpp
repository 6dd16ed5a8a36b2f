/*
 * Ties together the server's game commands, the lobby page's actions and the script game being
 * played. A packet is posted to the main thread and matched in a command table; a page action is
 * matched in a second table and usually ends in a packet sent back. A game start builds an engine
 * and a screen and puts the screen in playing_, where the frame loop on the game thread finds it.
 * playingLock_ guards that pointer, and the screen's own frame lock covers one frame or one
 * collection. Requests shown under the loading overlay are numbered by waits_, so that an answer,
 * a timeout or a connection event ends its own wait and not a newer one.
 */
#include "game/room/GameRoomWebController.h"

#include <algorithm>
#include <exception>
#include <utility>
#include <vector>

#include "core/LocalizedStrings.h"
#include "core/PacketReader.h"
#include "core/Tracer.h"
#include "game/script/GameNatives.h"
#include "game/script/STLScriptEngine.h"
#include "platform/foundation/Exception.h"
#include "platform/foundation/Format.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/ThreadChecker.h"
#include "platform/foundation/TypeName.h"
#include "platform/foundation/WeakFactory.h"
#include "platform/ui/Application.h"
#include "platform/ui/Window.h"
#include "uikit/OmbrixWidget.h"
#include "web/pages/PageReplyScripts.h"

namespace ombrix {

using platform::Array;
using platform::String;
using platform::Value;

namespace {

// A value that is not a string becomes empty text, so callers can format a packet element without
// checking its type first.
String roomQuoted(const Value& text) {
  return pagescript::escapeForDoubleQuotes(text.isString() ? text.string() : String());
}

// The name and the reason a log line gives for an exception: the platform's own carries
// both; any other is named by its type.
String caughtName(const std::exception& e) {
  if (const auto* platformException = dynamic_cast<const platform::Exception*>(&e))
    return platformException->name();
  return platform::typeName(typeid(e));
}

String caughtReason(const std::exception& e) {
  if (const auto* platformException = dynamic_cast<const platform::Exception*>(&e))
    return platformException->reason();
  return platform::fromUtf8(e.what());
}

}  // namespace

// Reads the integer a text starts with and ignores what follows: " 12~7" gives 12. Empty text or
// text without leading digits gives 0, so a caller cannot tell "0" from no number. Values out of
// range stop at the nearest int32_t limit.
int32_t gameTextIntValue(const String& text) {
  size_t i = 0;
  while (i < text.size() && (text[i] == u' ' || text[i] == u'\t' || text[i] == u'\n')) ++i;
  bool negative = false;
  // The index moves past either sign, but negative is set for a minus alone. One sign is taken:
  // "--5" gives 0.
  if (i < text.size() && (text[i] == u'-' || text[i] == u'+')) negative = text[i++] == u'-';
  int64_t value = 0;
  for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i) {
    value = value * 10 + (text[i] - u'0');
    // Tested after each digit, so value cannot outgrow int64_t however long the text is.
    // "-2147483648" also leaves here, as 2147483648 is above INT32_MAX, and INT32_MIN is its exact
    // value.
    if (value > INT32_MAX) return negative ? INT32_MIN : INT32_MAX;
  }
  return static_cast<int32_t>(negative ? -value : value);
}

void GameRoomWebController::configurePage(PageController& page) {
  page.setTitle(PLS(u"Games"));
  page.setTabImage(OmbrixWidget::imageFromResource(u"games", true));
  page.setStartPage(PLS(u"static_game_1800"));
  page.setPortraitOnly(true);
}

KeptService<GameRoomWebController, GameRoomService>& GameRoomWebController::kept() {
  // Built on the first call and shared by the whole program; the language makes that first
  // initialization thread-safe.
  static KeptService<GameRoomWebController, GameRoomService> slot;
  return slot;
}

GameRoomWebController::GameRoomWebController(GameRoomHost host)
    : host_(std::move(host)), mMaskView_(std::make_shared<PMaskView>()) {
  // executeScript checks this member on the game's thread, which need not be the one constructing
  // the controller.
  gameThread_.detach();
  // The games this controller starts reach the client through these natives.
  gamenatives::install();
}

GameRoomWebController::~GameRoomWebController() {
  // An id of 0 means no timer. The delayed close made by closeAfterResult is not cancelled: it
  // owns the screen it closes and does not use this controller.
  if (mTimer_ != 0) platform::RunLoop::main().cancelTimer(mTimer_);
  if (answerTimer_ != 0) platform::RunLoop::main().cancelTimer(answerTimer_);
}

void GameRoomWebController::send(const Value& packet) const {
  // Without a host callback the packet is dropped silently; callers get no sign of it.
  if (host_.send) host_.send(packet);
}
void GameRoomWebController::js(const String& script) const {
  if (host_.callJS) host_.callJS(script);
}
// Can be called from any thread. answering_ is read on the main thread alone, because the test for
// that thread comes first and cuts the expression short. The number is taken now and compared
// again when the task runs: an event that read 4 does nothing if a new request has raised waits_
// to 5 by then.
void GameRoomWebController::hideLoading() {
  // A command's handler ends the wait its packet arrived under; the connection's events (from
  // the network thread) the one under way as they happen.
  const uint64_t wait =
      platform::RunLoop::isMainThread() && answering_ ? *answering_ : waits_.load();
  platform::runOnMainThread(platform::whileAlive(this, [this, wait] {
    // A request the person made since then waits on, under its overlay.
    if (wait != waits_.load()) return;
    if (host_.hideLoading) host_.hideLoading();
    answerArrived();
  }));
}

// Sends a request and starts the wait for its answer: overlay, timer and a copy of the request.
// There is one wait at a time, and a newer request takes the place of the older one.
void GameRoomWebController::awaitAnswer(const Value& request) {
  OMBRIX_CHECK_MAIN_THREAD();
  // Numbered before it goes: an answer to it cannot arrive under an earlier number.
  waits_.fetch_add(1);
  send(request);
  if (host_.showLoading) host_.showLoading();
  // Kept so that a timeout can name the command in the log and hand the same request to
  // alerts_.askAgain.
  awaited_ = request;
  platform::RunLoop& loop = platform::RunLoop::main();
  // Without this the older request's timer would fire during the new wait and give up the new
  // request too early.
  if (answerTimer_ != 0) loop.cancelTimer(answerTimer_);
  answerTimer_ =
      loop.addTimer(kAnswerTimeout, platform::whileAlive(this, [this] { answerTimedOut(); }));
}

// Ends the wait but leaves the overlay up, unlike hideLoading. Handlers call it directly when the
// answer has come but more is still to follow.
void GameRoomWebController::answerArrived() {
  OMBRIX_CHECK_MAIN_THREAD();
  // A packet that arrived under wait 3 must not stop the timer of request 4. Outside a packet's
  // handling answering_ is empty and the current wait is ended.
  if (answering_ && *answering_ != waits_.load()) return;
  if (answerTimer_ != 0) platform::RunLoop::main().cancelTimer(answerTimer_);
  answerTimer_ = 0;
  awaited_ = Value();
}

void GameRoomWebController::answerTimedOut() {
  OMBRIX_CHECK_MAIN_THREAD();
  answerTimer_ = 0;
  // Marks this wait as abandoned. If wait 7 times out, an answer arriving before the next request
  // still reads 7 and is dropped by handleServerResponse; once a new request makes it 8, answers
  // are handled again.
  givenUp_ = waits_.load();
  // Taken out of awaited_ first, so that nothing counts as awaited while the alert is up.
  const Value request = std::exchange(awaited_, Value());
  OMX_LOG_WARN("no answer from the server in %d s to command %d", int32_t(kAnswerTimeout),
               PacketReader(request).intAt(0));
  if (host_.hideLoading) host_.hideLoading();
  alerts_.askAgain(request);
}
void GameRoomWebController::callJS(const String& script) {
  js(script);
}

// Returns a counted reference, not a bare pointer: the screen stays alive for the caller even if
// another thread replaces playing_ right after the lock is released.
std::shared_ptr<ScriptController> GameRoomWebController::playingScreen() const {
  platform::MutexLock lock(playingLock_);
  return playing_;
}

void GameRoomWebController::setPlaying(std::shared_ptr<ScriptController> screen) {
  // Declared before the lock so that it is destroyed after it. If this was the last reference, the
  // old screen's destructor runs with playingLock_ already released and may itself ask for the
  // playing screen.
  std::shared_ptr<ScriptController> old;
  platform::MutexLock lock(playingLock_);
  old.swap(playing_);
  playing_ = std::move(screen);
}

std::shared_ptr<PlayingGame> GameRoomWebController::playingGame() {
  std::shared_ptr<ScriptController> screen = playingScreen();
  return screen ? screen->engine() : nullptr;
}

// The filter for packets that belong to one room. It gives null when no game runs, when the screen
// has no room (a tutorial) or when the packet names another room, so a late packet for a closed
// game does not reach the new one.
std::shared_ptr<ScriptController> GameRoomWebController::matching(const Value& packet) const {
  std::shared_ptr<ScriptController> screen = playingScreen();
  if (!screen || !screen->room() || PacketReader(packet).intAt(1) != screen->room()->roomId)
    return nullptr;
  return screen;
}

// Does nothing without a game. The local reference keeps the screen alive until it has closed and
// playing_ has been cleared.
void GameRoomWebController::closePlaying() {
  std::shared_ptr<ScriptController> screen = playingScreen();
  if (!screen) return;
  screen->hideAndCloseGame();
  setPlaying(nullptr);
}

// --- Incoming commands

void GameRoomWebController::handleServerResponse(const Value& packet) {
  // The packet answers at most the wait under way as it arrives, not one the person starts
  // while it is in the post.
  const uint64_t wait = waits_.load();
  platform::postToMainThread(platform::whileAlive(this, [this, packet, wait] {
    // Applies to commands that answer a request. An invitation or a game's own data arriving after
    // a timeout still gets through.
    if (givenUp_ == wait && answersARequest(PacketReader(packet).intAt(0))) {
      OMX_LOG_WARN("late answer %d dropped: the person was told the server did not answer",
                   PacketReader(packet).intAt(0));
      return;
    }
    // Tells hideLoading and answerArrived, for as long as the handler runs, which wait this packet
    // may end.
    answering_ = wait;
    handleServerResponseInternal(packet);
    // Reached after a handler's std::exception too, because handleServerResponseInternal catches
    // it. A number left here would make later calls compare against an old wait.
    answering_.reset();
  }));
}

// The commands the room answers, each with its handler; the router gives the room these and
// two more it ignores (38 and 69). Element 1 of a game's own commands is its room id.
std::span<const GameRoomWebController::Command> GameRoomWebController::commands() {
  using C = GameRoomWebController;
  // Static because the returned span points into this array after the call has ended.
  static const Command kCommands[] = {
      {kCmdGameStart, "kCmdGameStart", &C::gameStart},
      {kCmdGameDataIn, "kCmdGameDataIn", &C::gameDataIn},
      {kCmdGamePlayerLeft, "kCmdGamePlayerLeft", &C::playerLeft},
      {kCmdGameTableJoined, "kCmdGameTableJoined", &C::tableJoined},
      {kCmdGameChatIn, "kCmdGameChatIn", &C::chatIn},
      {kCmdGameTableCreated, "kCmdGameTableCreated", &C::tableCreated},
      {kCmdGameTableJoinRefused, "kCmdGameTableJoinRefused", &C::tableJoinRefused},
      {kCmdGameInvitation, "kCmdGameInvitation", &C::invitation},
      {kCmdGamePlayNowResult, "kCmdGamePlayNowResult", &C::playNowResult},
      {kCmdGameNoTable, "kCmdGameNoTable", &C::noTable},
      {kCmdGameMultiResult, "kCmdGameMultiResult", &C::multiResult},
      {kCmdGameFoeScore, "kCmdGameFoeScore", &C::foeScore},
      {kCmdGameBlackjackScore, "kCmdGameBlackjackScore", &C::blackjackScore},
      {kCmdGameSingleResult, "kCmdGameSingleResult", &C::singleResult},
      {kCmdGameGuideStart, "kCmdGameGuideStart", &C::guidePlay},
      {kCmdGameUserJoined, "kCmdGameUserJoined", &C::userJoined},
      {kCmdGameUserScore, "kCmdGameUserScore", &C::userScore},
      {kCmdGameUserLeft, "kCmdGameUserLeft", &C::userLeft},
      {kCmdGameHideLoading, "kCmdGameHideLoading", &C::loadingDone},
      {kCmdGameTutorial, "kCmdGameTutorial", &C::guideStart},
  };
  return kCommands;
}

// The commands that answer what the person waits for under the overlay (their handlers end the
// wait); the others come by themselves (an invitation, the lobby's comings and goings).
bool GameRoomWebController::answersARequest(int32_t cmd) {
  switch (cmd) {
    case kCmdGameStart:
    case kCmdGameTableJoined:
    case kCmdGameTableCreated:
    case kCmdGameTableJoinRefused:
    case kCmdGamePlayNowResult:
    case kCmdGameNoTable:
    case kCmdGameHideLoading:
      return true;
    default:
      return false;
  }
}

void GameRoomWebController::handleServerResponseInternal(const Value& packet) {
  OMBRIX_CHECK_MAIN_THREAD();
  const int32_t cmd = PacketReader(packet).intAt(0);
  const auto commandList = commands();
  const auto command = std::find_if(commandList.begin(), commandList.end(),
                                    [cmd](const Command& entry) { return entry.cmd == cmd; });
  // A command without a handler is ignored without a log line.
  if (command == commandList.end()) return;
  try {
    (this->*command->handler)(packet);
  } catch (const std::exception& e) {
    // A handler that throws loses its own packet and no more, but whatever it had sent or changed
    // before the exception stays. Handlers therefore read the elements they cannot do without
    // before they act.
    OMX_LOG_WARN("GameRoomController failed, %d, %@, %@", cmd, caughtName(e), caughtReason(e));
  }
}

void GameRoomWebController::gameDataIn(const Value& packet) {
  if (auto screen = matching(packet)) screen->handleGameScript(packet);
}

// [39, room, [reason, ..., ..., name]]: the name is needed for a logout's notice.
void GameRoomWebController::playerLeft(const Value& packet) {
  const PacketReader p(packet);
  const PacketReader record = p.recordAt(2);
  const String reason = record.stringAt(0);
  const bool logout = reason == u"logout";
  // Read ahead of the sends below, so that a logout record failing here has sent nothing yet.
  const Value name = logout ? record.required(3) : Value();
  // Both "left" and "logout" are answered with a ready packet for the same room; any other reason
  // has no effect.
  if (logout || reason == u"left") send(Value::array({kCmdGameTableReady, p.intAt(1)}));
  if (logout && host_.showInfo) host_.showInfo(platform::format(PLS(u"%@ left"), name), String());
}

// [40, table]
void GameRoomWebController::tableJoined(const Value& packet) {
  const int32_t table = PacketReader(packet).intAt(1);
  answerArrived();  // seated: what follows is the table's, not the join's
  // Remembered by the host so that the page's "cancelplay" can later tell which table to leave.
  if (host_.setTid) host_.setTid(table);
  // Code 0 reports a seat taken. Refusals call the same page function with a nonzero code.
  js(platform::format(u"joingametable(%d,0);", table));
}

// [41, room, [sender, text]]
void GameRoomWebController::chatIn(const Value& packet) {
  if (auto screen = matching(packet)) {
    const PacketReader line = PacketReader(packet).recordAt(2);
    // The record holds the sender first, while handleMessage takes the text first.
    screen->handleMessage(line.stringAt(1), line.intAt(0));
  }
}

// [43, ..., [table, name, ..., ..., ..., ..., seats]]
void GameRoomWebController::tableCreated(const Value& packet) {
  hideLoading();
  const PacketReader record = PacketReader(packet).recordAt(2);
  // The name is server text placed inside a script literal, so it is escaped; the seats are quoted
  // as well and reach the page as text.
  js(platform::format(u"creategametable(%d,'%@','%d');", record.intAt(0),
                      roomQuoted(record.objectAt(1)), record.intAt(6)));
}

// [44, table, reason]: a reason's word, its number, or a number as text.
void GameRoomWebController::tableJoinRefused(const Value& packet) {
  hideLoading();
  static const char16_t* const kReasons[] = {u"del", u"full", u"exist", u"more", u"logout"};
  const PacketReader p(packet);
  const int32_t table = p.intAt(1);
  const Value& reason = p.objectAt(2);
  int32_t code = 0;
  if (reason.isString()) {
    // A word's code is its place in kReasons counted from 1, so "full" gives 2. The bound must
    // match the length of the array.
    for (int32_t i = 0; i < 5 && code == 0; ++i)
      if (reason.string() == kReasons[i]) code = i + 1;
    // No word matched, so the text is read as a number: "7" gives 7. An unknown word gives 0.
    if (code == 0) code = gameTextIntValue(reason.string());
  } else {
    code = reason.intValue();
  }
  // Zero is held back because the page would take joingametable(table,0) as a successful join.
  if (code != 0) js(platform::format(u"joingametable(%d,%d);", table, code));
}

// [46, [..., ..., inviter, table, room, game name]]: all four are shown or answered.
void GameRoomWebController::invitation(const Value& packet) {
  const PacketReader record = PacketReader(packet).recordAt(1);
  // Fetched together before the alert is built, so a record with one of them missing shows nothing
  // at all.
  const Value& inviter = record.required(2);
  const Value& table = record.required(3);
  const Value& room = record.required(4);
  const Value& game = record.required(5);
  GameAlert alert;
  alert.kind = GameAlert::kInvitation;
  alert.title = PLS(u"Game invitation");
  alert.text = platform::format(PLS(u"%@ invites you to play %@"), inviter, game);
  // invitationAnswered recognises the answer by the button's title, so these keys and the ones it
  // compares must stay the same.
  alert.buttons = {PLS(u"Accept"), PLS(u"Reject"), PLS(u"Ignore")};
  // The order is a contract with invitationAnswered, which reads the table at 0 and the room at 2.
  alert.alertId = Value::array({table, inviter, room});
  presentAlert(alert);
}

// [51, found, [table]]
void GameRoomWebController::playNowResult(const Value& packet) {
  const PacketReader p(packet);
  // Zero or less means no table was found: the host forgets its table and the page gets -1.
  if (p.intAt(1) <= 0) {
    if (host_.setTid) host_.setTid(std::nullopt);
    js(u"playnow(-1);");
  } else {
    const int32_t table = p.recordAt(2).intAt(0);
    if (host_.setTid) host_.setTid(table);
    // Sent without awaitAnswer. That would raise waits_, and the hideLoading below, still tied to
    // the old number, would then leave the overlay up.
    send(Value::array({kCmdGameTableJoin, table}));
    js(platform::format(u"playnow(%d);", table));
  }
  hideLoading();
}

void GameRoomWebController::noTable(const Value& /*packet*/) {
  hideMask();
  hideLoading();
  presentWarning(PLS(u"No available table"));
}

// [53, room, score, ...]: with more elements, the multiplayer score page, else the hall of fame.
void GameRoomWebController::multiResult(const Value& packet) {
  if (auto screen = matching(packet)) {
    const PacketReader p(packet);
    // Both templates take the same arguments in the same order: host, game id, room id, score. A
    // packet of three elements such as [53, 12, 300] selects the hall of fame, one of four or more
    // the score page.
    const String page = platform::format(
        PLS(p.count() > 3 ? u"http://%@/iphone/static_multigamescore_%d?tid=%d&score=%d"
                          : u"http://%@/iphone/static_halloffame_%d?tid=%d&score=%d"),
        host_.webHost ? host_.webHost() : String(), screen->room()->multiple, p.intAt(1),
        p.intAt(2));
    closeAfterResult(page);
  }
}

// [55, room, score]
void GameRoomWebController::foeScore(const Value& packet) {
  // The engine keeps this score until the game ends, when frame sends it along with the outcome.
  if (auto screen = matching(packet))
    if (auto engine = screen->engine()) engine->setFoescore(PacketReader(packet).intAt(2));
}

// [64, room, score]
void GameRoomWebController::blackjackScore(const Value& packet) {
  // Held by the screen, not the engine; frame sends it when a game ends with outcome 2.
  if (auto screen = matching(packet)) screen->addBlackjackscore(PacketReader(packet).intAt(2));
}

// [65, room, score]
void GameRoomWebController::singleResult(const Value& packet) {
  if (auto screen = matching(packet)) {
    const PacketReader p(packet);
    const String page = platform::format(
        PLS(u"http://%@/iphone/static_singlegamescore_%d?tid=%d&score=%d"),
        host_.webHost ? host_.webHost() : String(), screen->room()->single, p.intAt(1), p.intAt(2));
    closeAfterResult(page);
  }
}

// [74, game]: the guide's game is played at once.
void GameRoomWebController::guidePlay(const Value& packet) {
  // Element 1 is 0, as for a single-player start; an accepted invitation puts its table there.
  send(Value::array({kCmdGamePlay, 0, PacketReader(packet).intAt(1)}));
}

void GameRoomWebController::userJoined(const Value& packet) {
  userMoved(packet, u"join");
}
void GameRoomWebController::userLeft(const Value& packet) {
  userMoved(packet, u"leave");
}

// [78 or 81, room, user, [watchers], [players]]: the game hears the new seats, then the user,
// who must be there.
void GameRoomWebController::userMoved(const Value& packet, const char16_t* call) {
  if (auto screen = matching(packet))
    if (auto engine = screen->engine()) {
      const PacketReader p(packet);
      // Read before setPlayers, so that a packet failing here leaves the seats as they were.
      const Value& user = p.required(2);
      // The packet lists watchers before players, while setPlayers takes the players first.
      engine->setPlayers(p.arrayAt(4), p.arrayAt(3));
      engine->call(call, Value::array({user}));
    }
}

// [79, room, score]
void GameRoomWebController::userScore(const Value& packet) {
  if (auto screen = matching(packet))
    if (auto engine = screen->engine()) engine->setUserScore(PacketReader(packet).intAt(2));
}

void GameRoomWebController::loadingDone(const Value& /*packet*/) {
  hideLoading();
}

// Turns a start packet into a room, an engine and a screen, in that order. Nothing is put in
// playing_ until all three exist, so a failed start leaves no half-built game for the frame loop.
void GameRoomWebController::gameStart(const Value& packet) {
  OMBRIX_CHECK_MAIN_THREAD();
  // Stops the timeout but leaves the overlay; the single-player branch below hides it.
  answerArrived();
  const PacketReader p(packet);
  auto room = std::make_shared<GameRoom>();
  room->roomId = p.intAt(2);
  if (p.objectAt(1).isString()) room->setName(p.stringAt(1));
  // A packet of ten elements or fewer has no attribute, and the room keeps its default.
  if (p.count() > 10) room->attribute = p.intAt(10);
  const int32_t gameId = p.intAt(7);
  const int32_t bits = p.intAt(9);
  // The single-player bit wins when both bits are set. With neither, single and multiple keep the
  // values GameRoom gives them.
  if (GameRoom::checkAttr(bits, kGameSinglePlayer)) {
    room->isSingleGame = true;
    hideLoading();
    room->single = gameId;
    room->multiple = 0;
  } else if (GameRoom::checkAttr(bits, kGameTable)) {
    room->multiple = gameId;
  }
  // A game still running is closed on every start, not only a table game's: otherwise
  // it would stay live, unreachable, behind the new one.
  closePlaying();
  const bool landscape = GameRoom::checkAttr(bits, kGameLandscape);
  std::shared_ptr<STLScriptEngine> engine;
  try {
    const platform::Data* image = p.dataAt(6);
    // A missing image is passed on as empty data. Element 5 goes in before element 4, and the last
    // two numbers are width and height: 480 by 320 in landscape, 320 by 480 otherwise.
    engine = std::make_shared<STLScriptEngine>(
        image ? *image : platform::Data{}, p.intAt(3), room->roomId, gameId, p.arrayAt(5),
        p.arrayAt(4), landscape ? 480 : 320, landscape ? 320 : 480, host_.scriptLimits);
  } catch (const std::exception& e) {
    // The room has not been moved yet, so it can still say what the server must be told.
    gameCouldNotStart(room.get(), bits, e);
    return;
  }
  auto screen =
      ScriptController::create(room->name(), std::move(engine), gameId, bits, screenHost());
  // After create, which reads the room's name, because the move empties this pointer; before
  // setPlaying, because matching and frame look at the screen's room and would otherwise find
  // none.
  screen->setRoom(std::move(room));
  setPlaying(screen);
  if (host_.selectGamesTab) host_.selectGamesTab();
  screen->handleGameInit();
}

void GameRoomWebController::guideStart(const Value& packet) {
  OMBRIX_CHECK_MAIN_THREAD();
  hideLoading();
  const PacketReader p(packet);
  const platform::Data* image = p.dataAt(1);
  // With a game already running or no image in the packet the tutorial is skipped, but the page
  // waiting behind it still opens below.
  if (!playingScreen() && image) {
    const int32_t bits = p.intAt(2);
    const bool landscape = GameRoom::checkAttr(bits, kGameLandscape);
    std::shared_ptr<STLScriptEngine> engine;
    try {
      engine = std::make_shared<STLScriptEngine>(*image, 0, 0, 0, Array{}, Array{},
                                                 landscape ? 480 : 320, landscape ? 320 : 480);
    } catch (const std::exception& e) {
      gameCouldNotStart(nullptr, bits, e);
      return;
    }
    // No room is set on this screen, so matching turns away room packets while the tutorial plays.
    auto screen = ScriptController::create(u"Tutorial", std::move(engine), 0, bits, screenHost());
    setPlaying(screen);
    if (host_.selectGamesTab) host_.selectGamesTab();
    screen->handleGameInit();
  }
  if (!urlAfterGuide_.empty()) {
    js(platform::format(u"document.location='ombrix://slidenewpage?%@';",
                        pagescript::escapeForDoubleQuotes(urlAfterGuide_)));
    // Cleared so that a guide opened later by "howtoplay" does not open this page again.
    urlAfterGuide_.clear();
  }
}

// Undoes a start on the server and on the page: a single-player room is quit, a table is left and
// the page told so with code 5. A guide passes no room, so nothing is sent for it and the person
// just sees the warning.
void GameRoomWebController::gameCouldNotStart(const GameRoom* room, int32_t bits,
                                              const std::exception& failure) {
  OMX_LOG_WARN("the game could not start, %@, %@", caughtName(failure), caughtReason(failure));
  hideLoading();
  hideMask();
  if (room && room->isSingleGame) {
    send(Value::array({kCmdGameQuit, room->roomId}));
  } else if (room && GameRoom::checkAttr(bits, kGameTable)) {
    send(Value::array({kCmdGameTableLeave, room->roomId}));
    js(platform::format(u"joingametable(%d,5);", room->roomId));
  }
  presentWarning(PLS(u"gameStartFailed"));
}

void GameRoomWebController::presentWarning(const String& text) {
  GameAlert alert;
  alert.kind = GameAlert::kNotice;
  alert.text = text;
  alert.icon = kAlertIconWarning;
  presentAlert(alert);
}

// Both callers come here after matching has found a screen, which is why the delayed close uses it
// without a null check.
void GameRoomWebController::closeAfterResult(const String& page) {
  if (host_.openUrl) host_.openUrl(page);
  // The delayed close holds the screen it closes: a game started in the meantime is not
  // the one that goes.
  std::shared_ptr<ScriptController> screen = playingScreen();
  // Cleared at once, ahead of the delayed close: from here the frame loop finds no game and
  // further packets for this room are ignored.
  setPlaying(nullptr);
  platform::RunLoop::main().addTimer(kResultCloseDelay, [screen] { screen->hideAndCloseGame(); });
}

// --- Frames

void GameRoomWebController::executeScript() {
  OMBRIX_CHECK_THREAD(gameThread_);
  std::shared_ptr<ScriptController> screen = playingScreen();
  if (!screen) return;
  // Held for the whole frame, so a collection in gc cannot run in the same engine at the same
  // time.
  platform::MutexLock lock(screen->frameLock());
  // The game may have been closed or replaced while this thread waited for the frame lock; its
  // frame must then not run.
  if (playingScreen() != screen) return;
  std::shared_ptr<BaseScriptEngine> engine = screen->engine();
  if (!engine) return;
  try {
    frame(*screen, *engine);
  } catch (const std::exception& e) {
    // State changes follow the script call they depend on, so after an exception the state is
    // unchanged. If "start" throws, the state is still 0 and the next frame calls it again.
    OMX_LOG_ERROR("GameRoomController executeScript failed, %@, %@", caughtName(e),
                  caughtReason(e));
  }
}

// Runs one step of the game's life. State -1 initializes over as many frames as the script needs,
// 0 starts it, 1 plays it and 3 is finished; in other states just the refresh at the end happens.
void GameRoomWebController::frame(ScriptController& screen, BaseScriptEngine& engine) {
  switch (engine.state()) {
    case -1: {
      const Value result = engine.call(u"initialize", Value());
      // The script returns -1 when it is ready. Any other number is its progress: 40 sets the
      // progress to 40, and "initialize" is called again next frame.
      if (result.intValue() == -1) {
        engine.setstate(0);
        screen.hideProgress();
      } else {
        screen.setProgress(result.intValue());
      }
      break;
    }
    case 0:
      engine.call(u"start", Value());
      engine.setstate(1);
      break;
    case 1: {
      // Queued commands are delivered before "execute", so this frame's step already knows them.
      for (Value& cmd : engine.takeCmds()) engine.call(u"oncmd", Value::array({std::move(cmd)}));
      const Value result = engine.call(u"execute", Value());
      // A result that is not a number means the game goes on. A number ends it: 1 won, -1 lost, 0
      // drawn, 2 reported with the blackjack score, 3 ended without a report.
      if (!result.isNumber()) break;
      const int32_t outcome = result.intValue();
      // Each text looked up by its own key, so that the table's check finds them.
      const String text = outcome == 1    ? PLS(u"You Win!")
                          : outcome == -1 ? PLS(u"You Lose!")
                          : outcome == 0  ? PLS(u"Draw!")
                                          : String();
      if (!text.empty() && host_.showInfo) {
        // Captures copies of the callback and the text and not this, so the task does not depend
        // on the controller still being there.
        platform::runOnMainThread([info = host_.showInfo, text] { info(text, String()); });
      }
      // Set before the packets go out, so "execute" is not called again and the result is not sent
      // twice.
      engine.setstate(3);
      if (outcome == 3) break;
      const int32_t roomId = screen.room() ? screen.room()->roomId : 0;
      // The result packets carry roomId + 1 while the finish packet carries roomId itself: for
      // room 12, first 13 and then 12.
      if (outcome == 2)
        send(Value::array({kCmdGameResult, screen.blackjackscore(), 0, roomId + 1}));
      else
        send(Value::array(
            {kCmdGameResult, outcome, engine.foescore(), roomId + 1, screen.gameId()}));
      send(Value::array({kCmdGameFinished, roomId}));
      break;
    }
    default:
      break;
  }
  // Nothing is drawn while the script initializes. The frame that completes it has already moved
  // the state to 0 and does refresh.
  if (engine.state() != -1) screen.safeRefresh();
}

// A positive n counts that many ticks and collects once the total is above kGcTicks; reaching it
// exactly is not enough. Zero tests without counting, and a negative n collects at once. Without a
// game the count starts over.
void GameRoomWebController::gc(int32_t n) {
  std::shared_ptr<ScriptController> screen = playingScreen();
  if (!screen) {
    gcTick_.store(0);
    return;
  }
  if (n > 0) gcTick_.fetch_add(n);
  if (n >= 0 && gcTick_.load() <= kGcTicks) return;
  {
    // Waits for a running frame to end, so memory is not collected under a script in the middle of
    // a call.
    platform::MutexLock lock(screen->frameLock());
    if (std::shared_ptr<BaseScriptEngine> engine = screen->engine()) engine->gc();
  }
  gcTick_.store(0);
}

// --- Page actions

// One lobby action's request: jsonVar and its integer value (0 without one), relativeUrl.
struct GameRoomWebController::LobbyActionCall {
  // Null when the action came without one. json is 0 both then and for a real 0, so actions that
  // need a value test this pointer. Both pointers borrow the caller's strings and are good for
  // this call alone; an action that keeps a text copies it.
  const String* jsonVar;
  int32_t json;
  const String* relativeUrl;
};

struct GameRoomWebController::LobbyAction {
  std::u16string_view name;
  // A plain function pointer, so the table's lambdas cannot capture and get the controller as
  // self.
  void (*run)(GameRoomWebController& self, const LobbyActionCall& call);
};

std::span<const GameRoomWebController::LobbyAction> GameRoomWebController::lobbyActions() {
  using Self = GameRoomWebController;
  using Call = LobbyActionCall;
  // Matched in this order; an action not here is the page controller's.
  static const LobbyAction kActions[] = {
      {u"joingametable",
       [](Self& self, const Call& c) {
         if (!c.jsonVar) return;
         self.awaitAnswer(Value::array({kCmdGameTableJoin, c.json}));
       }},
      {u"leavegametable",
       [](Self& self, const Call& c) {
         // The table is forgotten even when the action names none; the leave packet needs the
         // number.
         if (self.host_.setTid) self.host_.setTid(std::nullopt);
         if (c.jsonVar) {
           self.send(Value::array({kCmdGameTableLeave, c.json}));
           if (self.timing()) self.stopTiming();
         }
         if (c.relativeUrl)
           self.js(platform::format(u"document.location='ombrix://slidetoleft?%@';",
                                    pagescript::escapeForDoubleQuotes(*c.relativeUrl)));
       }},
      {u"playnow",
       [](Self& self, const Call& c) {
         if (!c.jsonVar) return;
         self.awaitAnswer(Value::array({kCmdGamePlayNow, c.json}));
       }},
      {u"playsinglegame",
       [](Self& self, const Call& c) {
         if (!c.jsonVar) return;
         self.awaitAnswer(Value::array({kCmdGamePlay, 0, c.json}));
       }},
      {u"cancelplay",
       [](Self& self, const Call&) {
         // Read before the next line clears it. A host without a table gives -1, and then nothing
         // is sent.
         const int32_t table = self.host_.tid ? self.host_.tid().value_or(-1) : -1;
         if (self.host_.setTid) self.host_.setTid(std::nullopt);
         if (table > 0) self.send(Value::array({kCmdGameTableLeave, table}));
       }},
      {u"invitefriend",
       [](Self& self, const Call& c) {
         if (!c.jsonVar) return;
         const String& text = *c.jsonVar;
         const size_t tilde = text.find(u'~');
         // The text is two numbers joined by a tilde, and something must follow it. "25~310" sends
         // 310 first and 25 second.
         if (tilde == String::npos || tilde + 1 == text.size()) return;
         self.send(Value::array({kCmdGameInvite, gameTextIntValue(text.substr(tilde + 1)),
                                 gameTextIntValue(text.substr(0, tilde))}));
       }},
      {u"creategametable",
       [](Self& self, const Call& c) {
         if (!c.jsonVar) return;
         // Remembered until the name has been typed; tableNameEntered puts it in the create
         // request.
         self.parentId_ = c.json;
         self.tableInput_.show();
       }},
      {u"rereadygame",
       [](Self& self, const Call& c) {
         self.send(Value::array({kCmdGameTableReady, c.json}));
         self.stopTiming();
       }},
      {u"startsinglegame",
       [](Self& self, const Call& c) {
         // The same packet as "playsinglegame", but sent without a wait: no overlay and no
         // timeout.
         self.send(Value::array({kCmdGamePlay, 0, c.json}));
       }},
      {u"howtoplay", [](Self& self, const Call& c) { self.displayGameGuide(c.json); }},
      {u"entertablelist",
       [](Self& self, const Call& c) {
         if (!c.jsonVar) return;
         // The account's record wins: it is loaded at sign-in and forgotten at logout.
         if (self.host_.displayGuide) self.displayGuide_ = self.host_.displayGuide();
         // A game whose guide was already requested goes straight to its page. Otherwise the guide
         // comes first and guideStart opens the page.
         if (self.displayGuide_.count(c.json)) {
           if (c.relativeUrl)
             self.js(platform::format(u"document.location='ombrix://slidenewpage?%@';",
                                      pagescript::escapeForDoubleQuotes(*c.relativeUrl)));
           return;
         }
         self.displayGuide_.insert(c.json);
         if (self.host_.saveDisplayGuide) self.host_.saveDisplayGuide(self.displayGuide_);
         self.displayGameGuide(c.json);
         // Setting it after the request is early enough: the answer is posted to this same thread
         // and cannot be handled before this action returns.
         self.urlAfterGuide_ = c.relativeUrl ? *c.relativeUrl : String();
       }},
      // A games-tab action that does nothing: claimed so that it is not an unknown action.
      {u"ombrix_game_displayguide", [](Self&, const Call&) {}},
  };
  return kActions;
}

std::vector<String> GameRoomWebController::lobbyActionNames() {
  std::vector<String> names;
  for (const LobbyAction& action : lobbyActions()) names.emplace_back(action.name);
  return names;
}

bool GameRoomWebController::handleOmbrixUrl(const String& action, const String* jsonVar,
                                            const String* relativeUrl) {
  OMBRIX_CHECK_MAIN_THREAD();
  for (const LobbyAction& entry : lobbyActions()) {
    if (platform::StringView(action) != entry.name) continue;
    entry.run(*this, {jsonVar, jsonVar ? gameTextIntValue(*jsonVar) : 0, relativeUrl});
    return true;
  }
  // Tells the caller that the action is still unhandled. A known action returns true even when it
  // did nothing for lack of a value.
  return false;
}

void GameRoomWebController::displayGameGuide(int32_t gameId) {
  OMBRIX_CHECK_MAIN_THREAD();
  awaitAnswer(Value::array({kCmdGameGuide, gameId}));
}

void GameRoomWebController::tableNameEntered(const String& text) {
  OMBRIX_CHECK_MAIN_THREAD();
  // An empty name creates no table and starts no wait.
  if (text.empty()) return;
  awaitAnswer(Value::array({kCmdGameTableCreate, text, parentId_, 9, 1, 0}));
}

// --- Script requests

void GameRoomWebController::leaveTable(const ScriptController& screen, const Value& array,
                                       bool quit) {
  const int32_t roomId = screen.room() ? screen.room()->roomId : 0;
  if (screen.room() && screen.room()->isSingleGame) {
    send(quit ? Value::array({kCmdGameQuit, roomId, PacketReader(array).intAt(0)})
              : Value::array({kCmdGameQuit, roomId}));
  } else if (GameRoom::checkAttr(screen.gameattribute(), kGameTable)) {
    Array leave{kCmdGameTableLeave, roomId};
    // The conditional makes a temporary array, which this reference keeps alive to the end of the
    // block.
    const Array& all = array.isArray() ? array.arrayValue() : Array{};
    // Element 0 is not for the table; the rest follow the room id. For [0, 5, 9] the packet ends
    // in 5, 9, and for [0] nothing is added.
    if (all.size() > 1) leave.insert(leave.end(), all.begin() + 1, all.end());
    send(Value(std::move(leave)));
    js(platform::format(u"joingametable(%d,5);", roomId));
  }
}

void GameRoomWebController::scriptOpenUrl(const Value& array) {
  // Queued even on the main thread: the script asking is still running in its engine.
  platform::postToMainThread(platform::whileAlive(this, [this, array] {
    // Without a running game there is no table to leave, but the page
    // still opens.
    if (std::shared_ptr<ScriptController> screen = playingScreen())
      leaveTable(*screen, array, false);
    js(platform::format(u"document.location='ombrix://slidenewpage?%@';",
                        roomQuoted(PacketReader(array).objectAt(0))));
    // Last, because the lookup above finds the room to leave through the screen that this clears.
    closePlaying();
  }));
}

void GameRoomWebController::scriptShowAlert(const Value& array) {
  platform::runOnMainThread(platform::whileAlive(this, [this, array] {
    const PacketReader request(array);
    GameAlert alert;
    alert.kind = GameAlert::kScriptAlert;
    // Handed back unchanged to the script's "alertClicked", so the script can tell its alerts
    // apart.
    alert.alertId = request.objectAt(0);
    alert.text = request.stringAt(1);
    alert.icon = request.intAt(2);
    // Elements 0 to 2 are the id, text and icon; the rest are button titles, whose index is the
    // one the script hears.
    for (int32_t i = 3; i < request.count(); ++i) alert.buttons.push_back(request.stringAt(i));
    presentAlert(alert);
  }));
}

void GameRoomWebController::scriptQuitGame(const Value& array) {
  platform::runOnMainThread(platform::whileAlive(this, [this, array] {
    GameAlert alert;
    alert.kind = GameAlert::kQuitConfirmation;
    // Carries the script's values through the alert; on "Yes" they reach leaveTable by way of
    // executeScriptQuitGame.
    alert.alertId = array;
    alert.text = PLS(u"Do you want to quit the game?");
    alert.icon = kAlertIconWarning;
    // "Yes" must stay at index 1: alertAnswered tests the index, not the title.
    alert.buttons = {PLS(u"No"), PLS(u"Yes")};
    presentAlert(alert);
  }));
}

void GameRoomWebController::askToQuit() {
  // No value of the game's: a single-player game leaves with 0, a table with no extra.
  scriptQuitGame(Value::array({0}));
}

GameScreenHost GameRoomWebController::screenHost() {
  GameScreenHost screen = host_.screen;
  // Guarded because a screen can outlive the controller, as one waiting for the delayed close
  // after a result does.
  screen.askToQuit = platform::whileAlive(this, [this] { askToQuit(); });
  return screen;
}

void GameRoomWebController::scriptQuitGuide(int32_t value) {
  // Any value but 0 leaves the guide running.
  if (value != 0) return;
  // Queued even on the main thread, as a page opened by the script.
  platform::postToMainThread(platform::whileAlive(this, [this] { closePlaying(); }));
}

void GameRoomWebController::executeScriptQuitGame(const Value& array) {
  OMBRIX_CHECK_MAIN_THREAD();
  // Looked up when the delay has passed: if no game is playing by then, nothing is sent.
  if (std::shared_ptr<ScriptController> screen = playingScreen()) leaveTable(*screen, array, true);
}

void GameRoomWebController::alertAnswered(const GameAlert& alert, int32_t index) {
  OMBRIX_CHECK_MAIN_THREAD();
  // An index outside the buttons, such as -1, gives an empty title instead of reading past the
  // list.
  const String title = index >= 0 && static_cast<size_t>(index) < alert.buttons.size()
                           ? alert.buttons[static_cast<size_t>(index)]
                           : String();
  switch (alert.kind) {
    case GameAlert::kScriptAlert:
      // The game may have ended while its alert was up; the answer is then dropped.
      if (auto game = playingGame())
        game->call(u"alertClicked", Value::array({alert.alertId, index, title}));
      break;
    case GameAlert::kQuitConfirmation: {
      if (index != 1) break;
      // The script hears of the quit first, and the leave packet follows after kQuitLeaveDelay.
      if (auto game = playingGame()) game->call(u"quitGameCallback", Value());
      platform::RunLoop::main().addTimer(kQuitLeaveDelay,
                                         platform::whileAlive(this, [this, array = alert.alertId] {
                                           executeScriptQuitGame(array);
                                         }));
      break;
    }
    case GameAlert::kInvitation:
      invitationAnswered(title, alert.alertId);
      break;
    case GameAlert::kNotice:
      break;
  }
}

// --- Alerts

void GameRoomWebController::presentAlert(const GameAlert& alert) {
  OMBRIX_CHECK_MAIN_THREAD();
  if (host_.showAlert) host_.showAlert(alert);
  alerts_.present(alert);
}

void GameRoomWebController::invitationAnswered(const String& title, const Value& data) {
  // data is what the invitation carried: [table, inviter, room].
  const PacketReader carried(data);
  // "Ignore" or an empty title matches neither and sends nothing. For data [7, inviter, 12],
  // accepting sends table 7 and room 12, and rejecting sends table 7 and 0.
  if (title == PLS(u"Accept"))
    send(Value::array({kCmdGamePlay, carried.objectAt(0), carried.objectAt(2)}));
  else if (title == PLS(u"Reject"))
    send(Value::array({kCmdGameInviteReject, carried.objectAt(0), 0}));
}

// --- Pages

void GameRoomWebController::pageLoaded(bool) {
  OMBRIX_CHECK_MAIN_THREAD();
  // An input left open would belong to the page that was replaced.
  tableInput_.hide();
}

// --- Countdown

void GameRoomWebController::startTiming() {
  platform::runOnMainThread(platform::whileAlive(this, [this] {
    // A restart replaces the running countdown; without this the old repeating timer would go on
    // with its id lost.
    if (mTimer_ != 0) platform::RunLoop::main().cancelTimer(mTimer_);
    // The monotonic clock keeps the countdown right when the device's time is changed.
    mStartDate_ = platform::RunLoop::main().clock().monotonic();
    mTimer_ = platform::RunLoop::main().addTimer(
        kCountdownTick, platform::whileAlive(this, [this] { fireTimerEvent(); }), kCountdownTick);
  }));
}

void GameRoomWebController::fireTimerEvent() {
  OMBRIX_CHECK_MAIN_THREAD();
  const double elapsed = platform::RunLoop::main().clock().monotonic() - mStartDate_;
  // The fraction is cut off before comparing: with a limit of 10, a tick at 10.9 seconds goes on
  // and one at 11.0 stops.
  if (static_cast<int64_t>(elapsed) > kCountdownSeconds) stopTiming();
}

void GameRoomWebController::stopTiming() {
  platform::runOnMainThread(platform::whileAlive(this, [this] {
    // Sent even when no timer runs, so the page hides its countdown in either case.
    js(u"hidecountdown();");
    if (mTimer_ != 0) platform::RunLoop::main().cancelTimer(mTimer_);
    mTimer_ = 0;
  }));
}

// --- Connection

void GameRoomWebController::connectionLost() {
  hideLoading();
  closePlaying();
  hideMaskOnMain();
}

void GameRoomWebController::connectionResumed() {
  hideLoading();
  hideMaskOnMain();
}

void GameRoomWebController::hideMaskOnMain() {
  // hideMask must run on the main thread, while connection events may come from the network
  // thread.
  platform::runOnMainThread(platform::whileAlive(this, [this] { hideMask(); }));
}

// --- Mask

void GameRoomWebController::showMask(const String& message, bool animated) {
  OMBRIX_CHECK_MAIN_THREAD();
  // Without a page view there is nothing to cover and the message is not shown.
  if (platform::View* view = pageView()) mMaskView_->showMaskInView(*view, message, animated);
}

void GameRoomWebController::hideMask() {
  OMBRIX_CHECK_MAIN_THREAD();
  mMaskView_->hideMask(true);
}

}  // namespace ombrix
