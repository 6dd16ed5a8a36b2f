#pragma once
// The screen of one running game: it owns the game's script engine, knows the game's room,
// size and attribute bits, and keeps what the game shows besides its own drawing: the
// loading progress, the players' name labels and the chat lines. The game-room controller
// creates it on a game start, drives its frames from the game thread and closes it with
// hideAndCloseGame().
//
// Threads: the frame lock (frameLock()) is held by the game thread for a frame or a
// collection and by hideAndCloseGame(), so an engine is never disposed during a frame; a
// caller that runs the script takes engine() first and holds that reference for the call.
// View state changes on the main thread; the operations called from the game thread hand
// their work over without waiting.
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "game/room/GameChatView.h"
#include "game/room/GameRoom.h"
#include "game/room/ScriptView.h"
#include "game/script/BaseScriptEngine.h"
#include "platform/foundation/Mutex.h"
#include "platform/foundation/String.h"
#include "platform/foundation/Value.h"
#include "platform/gfx/Geometry.h"

namespace ombrix {

// What the screen reaches outside itself; app/ wires the shell, tests record.
struct GameScreenHost {
  // Full-screen mode on (with the screen's frame) or off; landscape for bit 8.
  std::function<void(bool fullScreen, bool landscape)> switchScreen;
  // The application is inactive: no frame is drawn.
  std::function<bool()> locked;
  // Sends a packet array to the server.
  std::function<void(const platform::Value&)> send;
};

class ScriptController : public std::enable_shared_from_this<ScriptController> {
 public:
  struct NameLabel {
    platform::String text;
    platform::Rect frame;
    uint32_t color = 0;
    float alpha = 1;
    bool onScreen = false;
  };

  ScriptController(platform::String title, std::shared_ptr<BaseScriptEngine> engine, int32_t gameId,
                   int32_t gameattribute, GameScreenHost host);
  ~ScriptController();
  ScriptController(const ScriptController&) = delete;
  ScriptController& operator=(const ScriptController&) = delete;

  const platform::String& title() const { return title_; }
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
  platform::Mutex& frameLock() RETURN_CAPABILITY(frameLock_) { return frameLock_; }

  // Goes full screen (480 x 320 with bit 8, else 320 x 480) and shows the loading view.
  void handleGameInit() EXCLUDES(frameLock_);
  // Leaves full screen and disposes of the engine; waits for a running frame.
  void hideAndCloseGame() EXCLUDES(frameLock_);
  void disposeEngine() EXCLUDES(engineLock_);
  bool closed() const { return closed_.load(); }
  platform::Rect frame() const { return frame_; }
  // The drawing view (main thread; made by handleGameInit).
  const std::shared_ptr<ScriptView>& view() const { return view_; }

  // Queues the packet's elements from index 2 on, as one array, for the script's "oncmd".
  void handleGameScript(const platform::Value& packet);
  // Chat from the server: -1 a player's line, -2 a system line; other types nothing.
  void handleMessage(const platform::String& text, int32_t type);
  // The user typed a chat line: sends [34, room id, text] and shows it as the user's own.
  void sendChat(const platform::String& text);
  // Places and shows the chat list: [x, y, width, height, font size, colour, alpha percent]
  // and the game's colour table (may be empty). Any thread.
  void displayChat(int32_t x, int32_t y, int32_t width, int32_t height, int32_t size, int32_t color,
                   int32_t alpha, std::vector<int32_t> customColors);
  GameChatView& chat() { return chat_; }
  bool chatVisible() const { return chatVisible_; }
  platform::Rect chatFrame() const { return chatFrame_; }

  // Loading view (any thread; the view changes on the main thread).
  void setProgress(int32_t percent);
  void showProgress();
  void hideProgress();
  bool progressShown() const { return progressShown_; }
  float progress() const { return progress_; }
  // "%d%%" of the progress: what the loading view's label shows.
  platform::String progressText() const;

  // Asks the drawing view to repaint: none while the application is locked, one call in
  // four while the page dialog is visible. Any thread.
  void safeRefresh();
  void setWebDialogVisible(bool visible) { webDialogVisible_.store(visible); }
  int32_t repaintRequests() const { return repaints_.load(); }

  // Name labels: [text, x, y, font size, alpha percent, colour, key, width(, height)].
  void drawUserName(const platform::Value& array);
  void hideUserName(int32_t key);
  const std::map<int32_t, NameLabel>& nameLabels() const { return nameLabels_; }

 private:
  void drawUserNameOnMain(const platform::Value& array);
  static void onMain(std::function<void()> task);

  const platform::String title_;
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
  std::shared_ptr<ScriptView> view_;
  bool progressShown_ = false;
  float progress_ = 0;
  GameChatView chat_;
  bool chatVisible_ = false;
  platform::Rect chatFrame_;
  std::map<int32_t, NameLabel> nameLabels_;
};

}  // namespace ombrix
