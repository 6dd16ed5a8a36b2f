/*
 * Runs the screen of one game: its drawing view, chat, input field, loading view, name labels and
 * page dialog. Requests that touch views are moved to the main thread in tasks that hold the
 * screen, so it lives until they have run. The engine sits behind its own lock and is used through
 * a copied reference, which is null once the game is closed. create() builds the views,
 * handleGameInit() hands them to the host, and hideAndCloseGame() takes them back and lets the
 * engine go. Those last two hold the frame lock, so neither overlaps a frame.
 */
#include "game/room/ScriptController.h"

#include "core/LocalizedStrings.h"
#include "core/OmbrixCmd.h"
#include "core/PacketReader.h"
#include "core/Tracer.h"
#include "game/room/GameRoomWebController.h"
#include "platform/foundation/Format.h"
#include "platform/foundation/MainThreadRequests.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/ThreadChecker.h"
#include "platform/foundation/WeakFactory.h"
#include "platform/gfx/Font.h"
#include "platform/ui/ActionSheet.h"
#include "uikit/OmbrixStyle.h"
#include "uikit/OmbrixWidget.h"
#include "uikit/PSimpleProgressView.h"
#include "web/pages/OMXWebDialog.h"

namespace ombrix {

namespace {

// While the page dialog is visible only the call that takes the tick above this repaints.
constexpr int32_t kScreenDialogPaintSkip = 3;

// The game's page dialog: tells the screen when it leaves, so that frames are drawn in full
// again.
class GameWebDialog : public OMXWebDialog {
 public:
  GameWebDialog(PageFactory factory, std::function<void()> hidden)
      : OMXWebDialog(std::move(factory)), hidden_(std::move(hidden)) {}
  // The callback comes after the base class has begun to hide the dialog, and it is called whoever
  // asked for the hide: the person, the screen's close or its destructor.
  void hide(bool animated) override {
    OMXWebDialog::hide(animated);
    if (hidden_) hidden_();
  }

 private:
  std::function<void()> hidden_;
};

}  // namespace

std::shared_ptr<ScriptController> ScriptController::create(platform::String title,
                                                           std::shared_ptr<BaseScriptEngine> engine,
                                                           int32_t gameId, int32_t gameattribute,
                                                           GameScreenHost host) {
  // The game thread may hold the last reference after a frame: the views then still go on
  // the main thread.
  return std::shared_ptr<ScriptController>(
      new ScriptController(std::move(title), std::move(engine), gameId, gameattribute,
                           std::move(host)),
      [](ScriptController* screen) {
        // Held by the task: a task the loop drops without running still deletes it.
        std::shared_ptr<ScriptController> held(screen, std::default_delete<ScriptController>());
        // The last reference is dropped inside the task, so the destructor and its view calls run
        // on the main thread whichever thread let go of the screen.
        platform::runOnMainThread([held = std::move(held)]() mutable { held.reset(); });
      });
}

ScriptController::ScriptController(platform::String title, std::shared_ptr<BaseScriptEngine> engine,
                                   int32_t gameId, int32_t gameattribute, GameScreenHost host)
    : title_(std::move(title)),
      tabImage_(OmbrixWidget::imageFromResource(u"games", true)),
      gameId_(gameId),
      gameattribute_(gameattribute),
      host_(std::move(host)),
      engine_(std::move(engine)) {
  // No shared pointer owns the screen yet, so loadView() must not use shared_from_this(). It hands
  // out plain pointers to this object instead, and the destructor clears the delegates among them.
  loadView();
}

ScriptController::~ScriptController() {
  // Whoever still holds the chat or the input field after this would otherwise call back into a
  // screen that is gone.
  chat_->setGameChatViewdelegate(nullptr);
  inputView_->setDelegate(nullptr);
  maskView_->removeFromSuperview();
  // Its owner is this screen: not to be found by a key once the screen is gone.
  keys_->removeFromSuperview();
  if (loadingView_) loadingView_->removeFromSuperview();
  if (webDialog_ && webDialog_->isVisible()) webDialog_->hide(false);
}

// The copy keeps the engine alive for the caller's whole call, even when disposeEngine() empties
// the member in between. Callers must check for null.
std::shared_ptr<BaseScriptEngine> ScriptController::engine() const {
  platform::MutexLock lock(engineLock_);
  return engine_;
}

void ScriptController::loadView() {
  frame_ = landscape() ? platform::Rect(0, 0, 480, 320) : platform::Rect(0, 0, 320, 480);
  screenView_ = OmbrixWidget::newContentViewForViewController();
  screenView_->setFrame(frame_);
  // Subviews keep the frames they are given when the host resizes the screen, so a new size has to
  // be set on each by hand, as handleGameInit() does.
  screenView_->setAutoresizesSubviews(false);
  screenView_->setAutoresizingMask(platform::Autoresizing::None);

  mView_ = std::make_shared<ScriptView>(screenView_->bounds());
  mView_->setParent(engine());
  mView_->setBackgroundColor(OmbrixStyle::sharedInstance().viewBackgroundColor());
  mView_->setMultipleTouchEnabled(GameRoom::checkAttr(gameattribute_, kGameMultiTouch));
  screenView_->addSubview(mView_);

  chat_ = std::make_shared<GameChatView>();
  // Stays hidden until the script places it with displayChat(); until then keysChatLine() answers
  // null too.
  chat_->setHidden(true);
  chat_->setAutoresizingMask(platform::Autoresizing::None);
  chat_->setGameChatViewdelegate(this);
  screenView_->addSubview(chat_);

  keys_ = std::make_shared<GameKeyboard>(static_cast<GameKeyboard::Owner&>(*this));
  keys_->setFrame(screenView_->bounds());
  // Order matters: the key layer lies above the game and the chat. Name labels, the input mask and
  // the loading view are added later and so come above it.
  screenView_->addSubview(keys_);

  // Built here but not added to the screen: showInputOnMain() does that. The field is its child,
  // so both come and go together, and a tap beside the field closes the input without sending.
  maskView_ = std::make_shared<platform::Control>();
  maskView_->setBackgroundColor(platform::Color::grey(0, 0.5f));
  // The layer belongs to this screen and goes with it.
  maskView_->addTarget(
      this, [this](platform::Control&) { hideInput(); }, platform::ControlEvents::TouchUpInside);
  inputView_ = std::make_shared<PSimpleInputField>();
  inputView_->setDelegate(this);
  inputView_->setReturnKeyType(platform::ReturnKeyType::Send);
  // The field cuts what exceeds this and reports it to textFieldDidCutText(); sendChat() checks
  // the same limit again for text from elsewhere.
  inputView_->setMaxLength(kMaxMessageLength);
  maskView_->addSubview(inputView_);
}

bool ScriptController::shouldAutorotateToInterfaceOrientation(int32_t orientation) const {
  // Both directions of the game's own orientation are accepted: a landscape game takes 3 and 4 and
  // refuses 1 and 2, a portrait game the reverse.
  return landscape() ? (orientation == 3 || orientation == 4)
                     : (orientation == 1 || orientation == 2);
}

void ScriptController::handleGameInit() {
  OMBRIX_CHECK_MAIN_THREAD();
  // A frame may be asking the main thread for a screenshot: served while waiting.
  platform::MainServingMutexLock lock(frameLock_);
  showProgress();
  // The screen's frame goes first, because the game view and the key layer take their size from
  // its bounds.
  screenView_->setFrame(frame_);
  mView_->setFrame(screenView_->bounds());
  keys_->setFrame(screenView_->bounds());
  if (host_.switchScreen) host_.switchScreen(screenView_, true, landscape());
}

// Closes in a fixed order under the frame lock: the host takes the screen away, the dialog goes,
// then the engine. A second call is harmless: closed_ stops another switch, and the dialog and
// engine are already empty.
void ScriptController::hideAndCloseGame() {
  // Asked from inside one of the game's own calls on this thread (a native running the run
  // loop): closing now would free the engine under that call, or wait for a frame that waits
  // for it. The close is queued once the call is over.
  if (std::shared_ptr<BaseScriptEngine> e = engine(); e && e->callingOnThisThread()) {
    // The close is posted rather than run in the callback, so it starts from the run loop with the
    // script's call off the stack. The captured reference keeps the screen alive until then.
    e->afterCall([self = shared_from_this()] {
      platform::postToMainThread([self] { self->hideAndCloseGame(); });
    });
    return;
  }
  // A frame may be asking the main thread for a screenshot: served while waiting.
  platform::MainServingMutexLock lock(frameLock_);
  // closed_ is read before it is set below, so the host hears of the leaving once.
  if (host_.switchScreen && !closed_.load()) host_.switchScreen(screenView_, false, landscape());
  closed_.store(true);
  setWebDialogVisible(false);
  platform::runOnMainThread([self = shared_from_this()] {
    if (!self->webDialog_) return;
    if (self->webDialog_->isVisible()) self->webDialog_->hide(false);
    self->webDialog_.reset();
  });
  disposeEngine();
}

void ScriptController::disposeEngine() {
  // A caller that is inside a script call keeps its own reference: the engine goes when
  // that call returns, not under it.
  std::shared_ptr<BaseScriptEngine> gone;
  {
    // Only the swap is done under the lock. The old engine is released when "gone" leaves the
    // function, so its destructor runs with the lock free and may call engine() without a
    // deadlock.
    platform::MutexLock lock(engineLock_);
    gone.swap(engine_);
  }
  platform::runOnMainThread([self = shared_from_this()] { self->mView_->setParent(nullptr); });
}

void ScriptController::handleGameScript(const platform::Value& packet) {
  std::shared_ptr<BaseScriptEngine> e = engine();
  if (!e || !packet.isArray()) return;
  const platform::Array& all = packet.arrayValue();
  platform::Array tail;
  // The command and the room id are taken off: [cmd, room, 7, 8] reaches the script as [7, 8]. A
  // packet of two elements or fewer still queues an empty array.
  if (all.size() > 2) tail.assign(all.begin() + 2, all.end());
  e->addCmd(platform::Value(std::move(tail)));
}

// --- Chat

void ScriptController::handleMessage(const platform::String& text, int32_t type) {
  // -1 is a line from a user and -2 one from the system; other types are dropped.
  if (type != -1 && type != -2) return;
  platform::runOnMainThread([self = shared_from_this(), text, type] {
    if (type == -1)
      self->chat_->addUserMessage(text);
    else
      self->chat_->addSystemMessage(text);
  });
}

// Empty text does nothing, and text over the limit gets a system line and is not sent. A length of
// exactly kMaxMessageLength passes.
void ScriptController::sendChat(const platform::String& text) {
  OMBRIX_CHECK_MAIN_THREAD();
  if (text.empty()) return;
  if (text.size() > kMaxMessageLength) {
    chat_->addSystemMessage(platform::format(PLS(u"messageTooLong"), int32_t(kMaxMessageLength)));
    return;
  }
  // Without a room the message carries room id 0.
  if (host_.send)
    host_.send(platform::Value::array({kCmdGameChatMessage, room_ ? room_->roomId : 0, text}));
  // Shown at once, without waiting for the server, and also when the host has no send function.
  chat_->addSelfMessage(text);
}

void ScriptController::textFieldDidCutText(platform::TextField&, size_t) {
  OMBRIX_CHECK_MAIN_THREAD();
  chat_->addSystemMessage(platform::format(PLS(u"messageCut"), int32_t(kMaxMessageLength)));
}

void ScriptController::displayChat(int32_t x, int32_t y, int32_t width, int32_t height,
                                   int32_t size, int32_t color, int32_t alpha,
                                   std::vector<int32_t> customColors) {
  platform::runOnMainThread([self = shared_from_this(), x, y, width, height, size, color, alpha,
                             colors = std::move(customColors)]() mutable {
    GameChatView& chat = *self->chat_;
    chat.setFrame(platform::Rect(static_cast<float>(x), static_cast<float>(y),
                                 static_cast<float>(width), static_cast<float>(height)));
    // Alpha arrives in percent: 50 gives 0.5, 100 is opaque.
    chat.setTextColor(OmbrixWidget::colorFromWeb(color, alpha / 100.0f));
    chat.setTextFont(platform::Font::fontWithName(u"Helvetica-Bold", static_cast<float>(size)));
    chat.setHidden(false);
    chat.setColors(std::move(colors));
  });
}

void ScriptController::showInput() {
  platform::runOnMainThread([self = shared_from_this()] { self->showInputOnMain(); });
}

void ScriptController::showInputOnMain() {
  OMBRIX_CHECK_MAIN_THREAD();
  // A second request while the input is up must not move the field or take the focus again.
  if (inputShown()) return;
  maskView_->setFrame(screenView_->bounds());
  inputView_->setFrame(platform::Rect(0, landscape() ? kInputLandscapeY : kInputPortraitY,
                                      mView_->frame().size.width, kInputHeight));
  screenView_->addSubview(maskView_);
  // Focus comes last, once the field is part of the screen's view tree.
  inputView_->becomeFirstResponder();
}

// Leaves the typed text in the field; textFieldShouldReturn() is what empties it.
void ScriptController::hideInput() {
  OMBRIX_CHECK_MAIN_THREAD();
  inputView_->resignFirstResponder();
  maskView_->removeFromSuperview();
}

void ScriptController::gameChatViewTapped(GameChatView&) {
  OMBRIX_CHECK_MAIN_THREAD();
  showInputOnMain();
}

bool ScriptController::textFieldShouldReturn(platform::TextField& field) {
  OMBRIX_CHECK_MAIN_THREAD();
  // Copied: the field is emptied below.
  const platform::String text = field.text();
  // The field is emptied and closed afterwards whether or not sendChat() sent the text.
  sendChat(text);
  field.setText(platform::String());
  hideInput();
  return true;
}

platform::View* ScriptController::keysChatLine() const {
  return chat_->isHidden() ? nullptr : chat_.get();
}

void ScriptController::keysAskToQuit() {
  OMBRIX_CHECK_MAIN_THREAD();
  if (host_.askToQuit) host_.askToQuit();
}

// --- Loading view

void ScriptController::setProgress(int32_t percent) {
  platform::runOnMainThread([self = shared_from_this(), percent] {
    // Kept even when no loading view is up, since progressText() falls back on it. 45 is stored as
    // 0.45.
    self->progress_ = percent / 100.0f;
    if (self->loadingView_) self->loadingView_->updateProgress(self->progress_);
  });
}

void ScriptController::showProgress() {
  platform::runOnMainThread([self = shared_from_this()] {
    // Repeated calls keep the view that is already there; hideProgress() resets the pointer, so a
    // later call makes a new one.
    if (self->loadingView_) return;
    self->loadingView_ = std::make_shared<GameLoadView>(!self->landscape());
    self->screenView_->addSubview(self->loadingView_);
    self->loadingView_->startAnimation();
  });
}

void ScriptController::hideProgress() {
  platform::runOnMainThread([self = shared_from_this()] {
    if (!self->loadingView_) return;
    self->loadingView_->removeFromSuperview();
    self->loadingView_.reset();
  });
}

platform::String ScriptController::progressText() const {
  return loadingView_ ? loadingView_->percentLabel().text()
                      : platform::format(u"%d%%", gameLoadPercent(progress_));
}

void ScriptController::safeRefresh() {
  if (host_.locked && host_.locked()) return;
  if (webDialogVisible_.load()) {
    // fetch_add() answers the count before the addition, hence the + 1. From 0, the first three
    // calls give 1, 2 and 3 and return; the fourth gives 4, sets the count back to 0 and repaints.
    // Skipped calls do not count in repaints_.
    if (bypassPaintTick_.fetch_add(1) + 1 <= kScreenDialogPaintSkip) return;
    bypassPaintTick_.store(0);
  }
  repaints_.fetch_add(1);
  platform::runOnMainThread([self = shared_from_this()] { self->mView_->setNeedsDisplay(); });
}

// --- Name labels

void ScriptController::drawUserName(const platform::Value& array) {
  platform::runOnMainThread(
      [self = shared_from_this(), array] { self->drawUserNameOnMain(array); });
}

void ScriptController::drawUserNameOnMain(const platform::Value& array) {
  OMBRIX_CHECK_MAIN_THREAD();
  // The array holds text, x, y, font size, alpha in percent, colour, key and width, in that order,
  // with an optional height as the ninth element.
  const PacketReader request(array);
  const platform::String text = request.stringAt(0);
  const platform::FontPtr font =
      platform::Font::fontWithName(u"Helvetica-Bold", static_cast<float>(request.intAt(3)));
  float height;
  // With eight elements the height is measured from the text and cut to a whole number, 17.6 to
  // 17; without a font it is 0.
  if (request.count() > 8)
    height = static_cast<float>(request.intAt(8));
  else
    height =
        font ? static_cast<float>(static_cast<int32_t>(platform::sizeWithFont(text, *font).height))
             : 0;
  auto label = std::make_shared<platform::Label>(
      platform::Rect(static_cast<float>(request.intAt(1)), static_cast<float>(request.intAt(2)),
                     static_cast<float>(request.intAt(7)), height));
  label->setBackgroundColor(std::nullopt);
  if (font) label->setFont(font);
  label->setText(text);
  label->setTextColor(OmbrixWidget::colorFromWeb(request.intAt(5), request.intAt(4) / 100.0f));
  screenView_->addSubview(label);
  // A label replaced under its key leaves the screen with it; otherwise it would stay
  // there for good, since nothing can reach it any more.
  std::shared_ptr<platform::Label>& slot = nameLabels_[request.intAt(6)];
  if (slot) slot->removeFromSuperview();
  slot = std::move(label);
}

void ScriptController::hideUserName(int32_t key) {
  platform::runOnMainThread([self = shared_from_this(), key] {
    // The label leaves the screen but keeps its place in the map, so hiding it twice logs nothing
    // and the next drawUserName() with this key replaces it.
    const auto found = self->nameLabels_.find(key);
    if (found == self->nameLabels_.end()) {
      OMX_LOG_WARN("hideUserNameInMainThread not found %@", platform::Value(key));
      return;
    }
    found->second->removeFromSuperview();
  });
}

// --- Page dialog, highlights, result

void ScriptController::webDlgShow(const platform::String& page) {
  platform::runOnMainThread([self = shared_from_this(), page] { self->webDlgShowOnMain(page); });
}

void ScriptController::webDlgShowOnMain(const platform::String& page) {
  OMBRIX_CHECK_MAIN_THREAD();
  // Three cases: a visible dialog goes to the new page, a hidden one is reused with the page as
  // its start page, and with none yet one is made, provided the host has a page factory.
  if (webDialog_ && webDialog_->isVisible()) {
    webDialog_->controller()->page().openUrl(page);
    return;
  }
  if (webDialog_) {
    webDialog_->controller()->page().setStartPage(page);
  } else {
    if (!host_.pageFactory) return;
    // The screen owns the dialog, so the dialog gets only a weak reference back; a strong one
    // would keep both alive for good.
    std::weak_ptr<ScriptController> weak = weak_from_this();
    webDialog_ = OMXDialog::create<GameWebDialog>(
        host_.pageFactory, platform::whileAlive(this, [this] { setWebDialogVisible(false); }));
    webDialog_->controller()->page().setStartPage(page);
    webDialog_->controller()->setParentController(weak);
  }
  webDialog_->showInView(mView_.get(), true);
  // From here safeRefresh() thins out the repaints, until the dialog's hide() clears the flag
  // through the callback given above.
  setWebDialogVisible(true);
}

void ScriptController::showUserInfo(int32_t index) {
  platform::runOnMainThread([self = shared_from_this(), index] {
    std::shared_ptr<BaseScriptEngine> e = self->engine();
    // The engine is null once the game is closed. A negative index has to be refused before the
    // cast to size_t below.
    if (!e || index < 0) return;
    const platform::Array userids = e->userids();
    if (static_cast<size_t>(index) >= userids.size()) return;
    // The server sends the ids as text.
    const platform::Value& id = userids[static_cast<size_t>(index)];
    // The text "1234" becomes 1234; text that is no number becomes 0. An id that is already a
    // number is used as it is.
    const int32_t userId = id.isString() ? gameTextIntValue(id.string()) : id.intValue();
    self->webDlgShowOnMain(
        platform::format(u"%@?uid=%d&gid=%d", PLS(u"static_userinfo"), userId, self->gameId_));
  });
}

void ScriptController::tapHighlight(const platform::Rect& rect) {
  platform::runOnMainThread([self = shared_from_this(), rect] {
    auto highlight = std::make_shared<PSimpleTapHighlightView>();
    highlight->setFrame(rect);
    // The rectangle is in the game view's coordinates, because the highlight is shown inside that
    // view and not in the screen.
    highlight->showInView(*self->mView_);
  });
}

void ScriptController::showResult(const platform::String& text) {
  OMBRIX_CHECK_MAIN_THREAD();
  auto sheet =
      std::make_shared<platform::ActionSheet>(text, nullptr, PLS(u"OK"), platform::String());
  // The sheet comes up from the tab bar when the host has one, and otherwise from the game's own
  // screen.
  platform::View* tabs = host_.tabBarView ? host_.tabBarView() : nullptr;
  sheet->showInView(tabs ? tabs : screenView_.get());
}

}  // namespace ombrix
