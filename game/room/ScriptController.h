#pragma once
// The screen of one running game: it owns the game's script engine, knows the game's room,
// size and attribute bits, and owns the views of the screen: the drawing view, the loading
// view, the players' name labels, the chat list with its input (over a dimming layer), tap
// highlights, the page dialog the game opens and the keyboard's focus (GameKeyboard). The game-room
// controller creates it on a game start (create()), drives its frames from the game thread and
// closes it with hideAndCloseGame().
//
// Threads: the frame lock (frameLock()) is held by the game thread for a frame or a
// collection and by hideAndCloseGame(), so an engine is never disposed during a frame; a
// caller that runs the script takes engine() first and holds that reference for the call.
// Views belong to the main thread; the operations called from the game thread hand their work
// over without waiting. The screen is always destroyed on the main thread (create() makes it
// so), since its views go with it.
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "game/room/GameChatView.h"
#include "game/room/GameKeyboard.h"
#include "game/room/GameLoadView.h"
#include "game/room/GameRoom.h"
#include "game/room/ScriptView.h"
#include "game/script/BaseScriptEngine.h"
#include "platform/foundation/Mutex.h"
#include "platform/foundation/String.h"
#include "platform/foundation/Value.h"
#include "platform/gfx/Geometry.h"
#include "platform/gfx/Image.h"
#include "platform/ui/Control.h"
#include "platform/ui/Label.h"
#include "platform/ui/TextField.h"
#include "uikit/PSimpleInputView.h"
#include "web/pages/PageController.h"

namespace ombrix {

class OMXWebDialog;

// What the screen reaches outside itself; app/ wires the shell, tests record.
struct GameScreenHost {
  // Full-screen mode on (with the screen's view) or off (the view leaves); landscape for bit 8.
  std::function<void(const std::shared_ptr<platform::View>& view, bool fullScreen, bool landscape)>
      switchScreen;
  // The application is inactive: no frame is drawn.
  std::function<bool()> locked;
  // Sends a packet array to the server.
  std::function<void(const platform::Value&)> send;
  // Makes the page controller of the game's page dialog; none: no dialog opens.
  std::function<PageControllerPtr()> pageFactory;
  // The tab bar controller's view; none (or unset): the screen's own view.
  std::function<platform::View*()> tabBarView;
  // The game's quit question, asked at a keyboard (Escape); the room controller sets it.
  std::function<void()> askToQuit;
};

class ScriptController : public std::enable_shared_from_this<ScriptController>,
                         public WebDialogParent,
                         private GameChatViewDelegate,
                         private platform::TextFieldDelegate,
                         private GameKeyboard::Owner {
 public:
  // The chat input's place: y in landscape and in portrait, and its height.
  static constexpr float kInputLandscapeY = 130;
  static constexpr float kInputPortraitY = 235;
  static constexpr float kInputHeight = 32;

  // The screen, destroyed on the main thread whichever thread lets it go last.
  static std::shared_ptr<ScriptController> create(platform::String title,
                                                  std::shared_ptr<BaseScriptEngine> engine,
                                                  int32_t gameId, int32_t gameattribute,
                                                  GameScreenHost host);
  ~ScriptController() override;
  ScriptController(const ScriptController&) = delete;
  ScriptController& operator=(const ScriptController&) = delete;

  const platform::String& title() const { return title_; }
  // The tab image "games".
  const platform::ImagePtr& tabImage() const { return tabImage_; }
  // The room (none for the guide game). Set before the first frame.
  const std::shared_ptr<GameRoom>& room() const { return room_; }
  void setRoom(std::shared_ptr<GameRoom> room) { room_ = std::move(room); }
  int32_t gameId() const { return gameId_; }
  int32_t gameattribute() const { return gameattribute_; }
  bool landscape() const { return GameRoom::checkAttr(gameattribute_, kGameLandscape); }
  int32_t blackjackscore() const { return blackjackscore_.load(); }
  void addBlackjackscore(int32_t amount) { blackjackscore_.fetch_add(amount); }

  // The engine, held by the caller for its call; none once disposed.
  std::shared_ptr<BaseScriptEngine> engine() const EXCLUDES(engineLock_);
  // As the opener of its page dialog: the engine.
  std::shared_ptr<PlayingGame> runningGame() override { return engine(); }
  platform::Mutex& frameLock() RETURN_CAPABILITY(frameLock_) { return frameLock_; }

  // Goes full screen (480 x 320 with bit 8, else 320 x 480) and shows the
  // loading view. Main thread.
  void handleGameInit() EXCLUDES(frameLock_);
  // Leaves full screen, drops the page dialog and disposes of the engine; waits for a
  // running frame.
  void hideAndCloseGame() EXCLUDES(frameLock_);
  void disposeEngine() EXCLUDES(engineLock_);
  bool closed() const { return closed_.load(); }
  // With bit 8 only the two landscape orientations, else the two portrait ones.
  bool shouldAutorotateToInterfaceOrientation(int32_t orientation) const;

  // Main thread: the screen's view and what it holds (built with the screen).
  platform::Rect frame() const { return frame_; }
  const std::shared_ptr<platform::View>& screenView() const { return screenView_; }
  // The drawing view.
  const std::shared_ptr<ScriptView>& view() const { return mView_; }
  GameChatView& chat() const { return *chat_; }
  bool chatVisible() const { return !chat_->isHidden(); }
  platform::Rect chatFrame() const { return chat_->frame(); }
  // The dimming layer behind the chat input, with the field on it.
  platform::Control& maskView() const { return *maskView_; }
  PSimpleInputField& inputView() const { return *inputView_; }
  bool inputShown() const { return maskView_->superview() != nullptr; }
  // The keyboard's focus over the screen (its ring and keys).
  GameKeyboard& keys() const { return *keys_; }
  // The page dialog, once the game opened one.
  OMXWebDialog* webDialog() const { return webDialog_.get(); }
  GameLoadView* loadingView() const { return loadingView_.get(); }

  // Queues the packet's elements from index 2 on, as one array, for the script's "oncmd".
  void handleGameScript(const platform::Value& packet);
  // Chat from the server: -1 a player's line, -2 a system line; other types nothing.
  void handleMessage(const platform::String& text, int32_t type);
  // The user typed a chat line: sends [34, room id, text] and shows it as the user's own. A
  // line longer than a message holds (kMaxMessageLength) is not sent: a system line says so.
  void sendChat(const platform::String& text);
  // The chat field cuts a paste where a message ends; a system line says so.
  void textFieldDidCutText(platform::TextField& field, size_t leftOut) override;
  // Places and shows the chat list: [x, y, width, height, font size, colour, alpha percent]
  // and the game's colour table (may be empty). Any thread.
  void displayChat(int32_t x, int32_t y, int32_t width, int32_t height, int32_t size, int32_t color,
                   int32_t alpha, std::vector<int32_t> customColors);
  // The chat input over the dimming layer (any thread); hideInput takes it away (main).
  void showInput();
  void hideInput();

  // Loading view (any thread; the view changes on the main thread).
  void setProgress(int32_t percent);
  void showProgress();
  void hideProgress();
  bool progressShown() const { return loadingView_ != nullptr; }
  // What the loading view's label shows.
  platform::String progressText() const;

  // Asks the drawing view to repaint: none while the application is locked, one call in
  // four while the page dialog is visible. Any thread.
  void safeRefresh();
  void setWebDialogVisible(bool visible) { webDialogVisible_.store(visible); }
  int32_t repaintRequests() const { return repaints_.load(); }

  // Name labels: [text, x, y, font size, alpha percent, colour, key, width(, height)]. Any
  // thread.
  void drawUserName(const platform::Value& array);
  void hideUserName(int32_t key);
  const std::map<int32_t, std::shared_ptr<platform::Label>>& nameLabels() const {
    return nameLabels_;
  }

  // The page dialog (any thread): opens the address, or the card of the player at the index
  // (nothing at or past the number of players).
  void webDlgShow(const platform::String& page);
  void showUserInfo(int32_t index);
  // A short flash over the rectangle of the drawing view (any thread).
  void tapHighlight(const platform::Rect& rect);
  // An action sheet with the text and one OK button, over the tab bar controller's view when
  // there is one, else over the screen's view.
  void showResult(const platform::String& text);

 private:
  ScriptController(platform::String title, std::shared_ptr<BaseScriptEngine> engine, int32_t gameId,
                   int32_t gameattribute, GameScreenHost host);
  void loadView();
  void drawUserNameOnMain(const platform::Value& array);
  void showInputOnMain();
  void webDlgShowOnMain(const platform::String& page);

  void gameChatViewTapped(GameChatView& view) override;
  bool textFieldShouldReturn(platform::TextField& field) override;

  platform::View& keysBoard() const override { return *mView_; }
  platform::View* keysChatLine() const override;
  bool keysChatFieldOpen() const override { return inputShown(); }
  void keysOpenChatField() override { showInputOnMain(); }
  void keysCloseChatField() override { hideInput(); }
  void keysAskToQuit() override;

  const platform::String title_;
  const platform::ImagePtr tabImage_;
  const int32_t gameId_;
  const int32_t gameattribute_;
  GameScreenHost host_;
  std::shared_ptr<GameRoom> room_;
  std::atomic<int32_t> blackjackscore_{0};
  std::atomic<bool> closed_{false};
  std::atomic<bool> webDialogVisible_{false};
  std::atomic<int32_t> repaints_{0};
  std::atomic<int32_t> bypassPaintTick_{0};

  platform::Mutex frameLock_ ACQUIRED_BEFORE(engineLock_);
  mutable platform::Mutex engineLock_;
  std::shared_ptr<BaseScriptEngine> engine_ GUARDED_BY(engineLock_);

  // Main thread.
  platform::Rect frame_;
  std::shared_ptr<platform::View> screenView_;
  std::shared_ptr<ScriptView> mView_;
  std::shared_ptr<GameLoadView> loadingView_;
  std::shared_ptr<GameChatView> chat_;
  std::shared_ptr<platform::Control> maskView_;
  std::shared_ptr<PSimpleInputField> inputView_;
  std::shared_ptr<GameKeyboard> keys_;
  std::shared_ptr<OMXWebDialog> webDialog_;
  std::map<int32_t, std::shared_ptr<platform::Label>> nameLabels_;
  float progress_ = 0;
};

}  // namespace ombrix
