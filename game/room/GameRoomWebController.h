#pragma once
// The games tab's controller and the owner of the one running game. It serves the core's
// GameRoomService: the server's game-room commands, one frame of the running game
// (executeScript) and the script's garbage collection (gc) on the game thread. It is built
// on the page controller (PageControllerExtension): the lobby page's URL-scheme actions
// reach it first, and it answers the page with script calls.
//
// Threads: commands arrive on the network thread and are handled on the main thread;
// executeScript and gc run on the game thread under the running game's frame lock, which
// hideAndCloseGame takes as well. The running game is a shared pointer behind a leaf lock:
// the game thread takes its own reference for the frame.
#include <atomic>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <vector>

#include "core/CmdDelegate.h"
#include "core/GameServices.h"
#include "core/delegate/KeptService.h"
#include "game/room/GameRoomAlerts.h"
#include "game/room/GameTableInput.h"
#include "game/room/ScriptController.h"
#include "game/script/PObject.h"
#include "platform/foundation/Mutex.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/String.h"
#include "platform/foundation/ThreadChecker.h"
#include "platform/foundation/Value.h"
#include "uikit/PSplashView.h"
#include "web/pages/PageController.h"

namespace ombrix {

// What the controller reaches outside itself; app/ wires the shell and the page controller,
// tests record. Every member may be empty (does nothing). The alerts are the kit's own boxes,
// which the controller shows itself; showAlert only hears of each.
struct GameRoomHost {
  std::function<void(const platform::Value&)> send;
  std::function<void(const platform::String&)> callJS;   // script in the lobby page
  std::function<void(const platform::String&)> openUrl;  // an address in the lobby
  std::function<void(const platform::String& text, const platform::String& title)> showInfo;
  std::function<void(const GameAlert&)> showAlert;
  std::function<void()> showLoading, hideLoading;
  std::function<platform::String()> webHost;
  // The table the user sits at ("tid" in the connection's page database); nullopt clears.
  std::function<std::optional<int32_t>()> tid;
  std::function<void(std::optional<int32_t>)> setTid;
  // The games whose guide was shown, as the account keeps them, and their save
  // ("ombrix_game_displayguide").
  std::function<std::set<int32_t>()> displayGuide;
  std::function<void(const std::set<int32_t>&)> saveDisplayGuide;
  // The games tab's view: the create-table strip and the no-table notice appear there.
  std::function<platform::View*()> pageView;
  // The application's tab bar, when there is one, shows the games tab (a game or guide starts).
  std::function<void()> selectGamesTab;
  GameScreenHost screen;
  // The instruction and memory budget of each game the room starts.
  ScriptLimits scriptLimits;
};

// Its boxes (alerts()) and the create-table strip (tableInput()) are members, each the
// delegate of what it shows.
class GameRoomWebController : public GameRoomService,
                              public PageControllerExtension,
                              public OmbrixConnectionStateDelegate,
                              public std::enable_shared_from_this<GameRoomWebController> {
 public:
  // A result page closes the game screen this long after it opened.
  static constexpr double kResultCloseDelay = 0.5;
  // A confirmed quit leaves the table this long after "quitGameCallback".
  static constexpr double kQuitLeaveDelay = 0.2;
  // Collections run when the tick count is above this.
  static constexpr int32_t kGcTicks = 600;
  // The one the application makes, kept where it is made (the delegate holds it as a
  // GameRoomService).
  static KeptService<GameRoomWebController, GameRoomService>& kept();
  // How long the loading overlay waits for the server's answer to a request the person made
  // (join, create or play a table, a single game, a guide). Past it the person is told, and
  // may ask again: a server that stops answering on a connection that stays open leaves no
  // spinner up for good.
  static constexpr double kAnswerTimeout = 25;
  // The lobby countdown ends once more whole seconds than this have passed.
  static constexpr double kCountdownTick = 1;
  static constexpr int32_t kCountdownSeconds = 5;

  explicit GameRoomWebController(GameRoomHost host);
  // The games tab's page: its title, tab image and the lobby as its start page; portrait only.
  static void configurePage(PageController& page);
  ~GameRoomWebController() override;

  // GameRoomService.
  void handleServerResponse(const platform::Value& packet) override;
  std::shared_ptr<PlayingGame> playingGame() override;
  void executeScript() override;
  void gc(int32_t n) override;
  void callJS(const platform::String& script) override;

  // Main thread: the command handler, by the table below.
  void handleServerResponseInternal(const platform::Value& packet);
  struct Command {
    int32_t cmd;
    const char* name;
    void (GameRoomWebController::*handler)(const platform::Value& packet);
  };
  static std::span<const Command> commands();
  static bool answersARequest(int32_t cmd);
  std::shared_ptr<ScriptController> playingScreen() const EXCLUDES(playingLock_);

  // PageControllerExtension: the lobby's actions.
  // The names of the lobby's actions, in the order they are matched.
  static std::vector<platform::String> lobbyActionNames();
  bool handleOmbrixUrl(const platform::String& action, const platform::String* jsonVar,
                       const platform::String* relativeUrl) override;

  // Script requests (any thread; the work runs on the main thread). Opening a page and
  // closing the guide end the game: they are queued even on the main thread, where the
  // script asking is still running.
  void scriptOpenUrl(const platform::Value& array);
  void scriptShowAlert(const platform::Value& array);
  void scriptQuitGame(const platform::Value& array);
  void scriptQuitGuide(int32_t value);
  // The game's quit question asked by the person rather than the script (Escape at a
  // keyboard): "Yes" quits as the script's question does, with 0 for the game's value.
  void askToQuit();
  void executeScriptQuitGame(const platform::Value& array);
  void displayGameGuide(int32_t gameId);

  // Answers of the shown alerts (main thread).
  void alertAnswered(const GameAlert& alert, int32_t index);
  // An invitation's answer, by the button's title: Accept plays at the table, Reject tells
  // the inviter, Ignore does nothing. The data is what the invitation carried.
  void invitationAnswered(const platform::String& title, const platform::Value& data);
  // The boxes; among them the question shown when a request got no answer in kAnswerTimeout.
  GameRoomAlerts& alerts() { return alerts_; }

  // The create-table strip (main thread): shown over the games tab with the field focused;
  // its return sends the name (tableNameEntered).
  GameTableInput& tableInput() { return tableInput_; }
  void tableNameEntered(const platform::String& text);
  // Sends a request the person waits for under the loading overlay, until its answer.
  void awaitAnswer(const platform::Value& request);

  // The dimming mask over the games tab's view (main thread): shown with a message, faded in
  // unless asked otherwise, nothing while it masks already; hidden with a fade. The answer
  // that no table is free (52) and both connection events hide it.
  void showMask(const platform::String& message, bool animated = true);
  void hideMask();
  PMaskView& maskView() const { return *mMaskView_; }

  // The lobby countdown (any thread; the timer runs on the main thread).
  void startTiming();
  void stopTiming();
  void fireTimerEvent();
  bool timing() const { return mTimer_ != 0; }

  // PageControllerExtension: a page that finished loading hides the strip.
  void pageLoaded(bool loadWeb) override;

  // OmbrixConnectionStateDelegate.
  void connectionLost() override;
  void connectionResumed() override;

  const platform::String& urlAfterGuide() const { return urlAfterGuide_; }
  // The games tab's view (main thread), where the download bar shows; none when not wired.
  platform::View* pageView() const { return host_.pageView ? host_.pageView() : nullptr; }
  int32_t gcTick() const { return gcTick_.load(); }

 private:
  // The lobby's actions, matched in the order of the table.
  struct LobbyActionCall;
  struct LobbyAction;
  static std::span<const LobbyAction> lobbyActions();
  // The host a new game's screen gets: the shell's, and the quit question from this room.
  GameScreenHost screenHost();
  void setPlaying(std::shared_ptr<ScriptController> screen) EXCLUDES(playingLock_);
  // The running game when the int of element 1 is its room id.
  std::shared_ptr<ScriptController> matching(const platform::Value& packet) const;
  // The commands' handlers (main thread).
  void gameStart(const platform::Value& packet);
  void guideStart(const platform::Value& packet);
  void gameDataIn(const platform::Value& packet);
  void playerLeft(const platform::Value& packet);
  void tableJoined(const platform::Value& packet);
  void chatIn(const platform::Value& packet);
  void tableCreated(const platform::Value& packet);
  void tableJoinRefused(const platform::Value& packet);
  void invitation(const platform::Value& packet);
  void playNowResult(const platform::Value& packet);
  void noTable(const platform::Value& packet);
  void multiResult(const platform::Value& packet);
  void foeScore(const platform::Value& packet);
  void blackjackScore(const platform::Value& packet);
  void singleResult(const platform::Value& packet);
  void guidePlay(const platform::Value& packet);
  void userJoined(const platform::Value& packet);
  void userLeft(const platform::Value& packet);
  void userMoved(const platform::Value& packet, const char16_t* call);
  void userScore(const platform::Value& packet);
  void loadingDone(const platform::Value& packet);
  // A game whose image does not load: the person is told, and the server's room is left as
  // a quit leaves it (room absent for the guide game).
  void gameCouldNotStart(const GameRoom* room, int32_t bits, const std::exception& failure);
  void closePlaying();
  void closeAfterResult(const platform::String& page);
  void frame(ScriptController& screen, BaseScriptEngine& engine) REQUIRES(screen.frameLock());
  void leaveTable(const ScriptController& screen, const platform::Value& array, bool quit);
  void send(const platform::Value& packet) const;
  void js(const platform::String& script) const;
  // The overlay goes when an answer came (or the connection went): the wait is over. Only the
  // wait the answer came under: one the person started since keeps its overlay and time-out.
  void hideLoading();
  // The wait ends without the overlay's change (an answer that leaves it to another); as
  // hideLoading, not a wait started after the packet handled arrived.
  void answerArrived();
  void answerTimedOut();
  void hideMaskOnMain();
  // Tells the host, then shows it (alerts()).
  void presentAlert(const GameAlert& alert);
  // A notice with the warning icon.
  void presentWarning(const platform::String& text);

  GameRoomHost host_;
  mutable platform::Mutex playingLock_;
  std::shared_ptr<ScriptController> playing_ GUARDED_BY(playingLock_);
  std::atomic<int32_t> gcTick_{0};
  // The game thread, which its first frame binds (the controller is made on the main thread).
  platform::ThreadChecker gameThread_;
  // Main thread.
  int32_t parentId_ = 0;
  platform::String urlAfterGuide_;
  std::set<int32_t> displayGuide_;
  GameRoomAlerts alerts_{*this};
  GameTableInput tableInput_{*this};
  std::shared_ptr<PMaskView> mMaskView_;
  platform::RunLoop::TimerId mTimer_ = 0;
  double mStartDate_ = 0;  // monotonic
  // The request waited for and its time-out (0: none waits).
  platform::Value awaited_;
  platform::RunLoop::TimerId answerTimer_ = 0;
  // How many waits have begun (read on the network thread as a packet arrives), and while a
  // posted packet is handled the count it arrived under.
  std::atomic<uint64_t> waits_{0};
  std::optional<uint64_t> answering_;
  // Main thread: the wait whose time ran out and the person was asked about; an answer that
  // arrives under it after all is dropped (it would open what "Try Again" opens once more).
  std::optional<uint64_t> givenUp_;
};

// NSString's intValue: optional spaces and sign, then digits; anything else reads 0.
int32_t gameTextIntValue(const platform::String& text);

}  // namespace ombrix
