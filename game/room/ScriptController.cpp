#include "game/room/ScriptController.h"

#include "core/OmbrixCmd.h"
#include "core/Tracer.h"
#include "platform/foundation/Format.h"
#include "platform/foundation/RunLoop.h"
#include "platform/gfx/Font.h"
#include "uikit/OmbrixWidget.h"

namespace ombrix {

namespace {
// While the page dialog is visible only the call that takes the tick above this repaints.
constexpr int32_t kScreenDialogPaintSkip = 3;
}  // namespace

ScriptController::ScriptController(platform::String title, std::shared_ptr<BaseScriptEngine> engine,
                                   int32_t gameId, int32_t gameattribute, GameScreenHost host)
    : title_(std::move(title)),
      gameId_(gameId),
      gameattribute_(gameattribute),
      host_(std::move(host)),
      engine_(std::move(engine)) {}

ScriptController::~ScriptController() = default;

void ScriptController::onMain(std::function<void()> task) {
  if (platform::RunLoop::isMainThread())
    task();
  else
    platform::performOnMainThread(std::move(task), false);
}

std::shared_ptr<BaseScriptEngine> ScriptController::engine() const {
  platform::MutexLock lock(engineLock_);
  return engine_;
}

void ScriptController::handleGameInit() {
  platform::MutexLock lock(frameLock_);
  showProgress();
  frame_ = landscape() ? platform::Rect(0, 0, 480, 320) : platform::Rect(0, 0, 320, 480);
  view_ = std::make_shared<ScriptView>(frame_);
  view_->setParent(engine());
  view_->setMultipleTouchEnabled(GameRoom::checkAttr(gameattribute_, kGameMultiTouch));
  if (host_.switchScreen) host_.switchScreen(true, landscape());
}

void ScriptController::hideAndCloseGame() {
  platform::MutexLock lock(frameLock_);
  if (host_.switchScreen && !closed_.load()) host_.switchScreen(false, landscape());
  closed_.store(true);
  setWebDialogVisible(false);
  disposeEngine();
}

void ScriptController::disposeEngine() {
  // A caller that is inside a script call keeps its own reference: the engine goes when
  // that call returns, not under it.
  std::shared_ptr<BaseScriptEngine> gone;
  {
    platform::MutexLock lock(engineLock_);
    gone.swap(engine_);
  }
  onMain([self = shared_from_this()] {
    if (self->view_) self->view_->setParent(nullptr);
  });
}

void ScriptController::handleGameScript(const platform::Value& packet) {
  std::shared_ptr<BaseScriptEngine> e = engine();
  if (!e || !packet.isArray()) return;
  const platform::Array& all = packet.arrayValue();
  platform::Array tail;
  if (all.size() > 2) tail.assign(all.begin() + 2, all.end());
  e->addCmd(platform::Value(std::move(tail)));
}

void ScriptController::handleMessage(const platform::String& text, int32_t type) {
  if (type != -1 && type != -2) return;
  onMain([self = shared_from_this(), text, type] {
    if (type == -1)
      self->chat_.addUserMessage(text);
    else
      self->chat_.addSystemMessage(text);
  });
}

void ScriptController::sendChat(const platform::String& text) {
  if (text.empty()) return;
  if (host_.send)
    host_.send(platform::Value::array({kCmdGameChatMessage, room_ ? room_->roomId : 0, text}));
  chat_.addSelfMessage(text);
}

void ScriptController::displayChat(int32_t x, int32_t y, int32_t width, int32_t height,
                                   int32_t size, int32_t color, int32_t alpha,
                                   std::vector<int32_t> customColors) {
  onMain([self = shared_from_this(), x, y, width, height, size, color, alpha,
          colors = std::move(customColors)]() mutable {
    self->chatFrame_ = platform::Rect(static_cast<float>(x), static_cast<float>(y),
                                      static_cast<float>(width), static_cast<float>(height));
    self->chat_.setWidth(static_cast<float>(width));
    self->chat_.setTextColor(OmbrixWidget::colorFromWeb(color, alpha / 100.0f));
    self->chat_.setTextFont(
        platform::Font::fontWithName(u"Helvetica-Bold", static_cast<float>(size)));
    self->chat_.setColors(std::move(colors));
    self->chatVisible_ = true;
  });
}

void ScriptController::setProgress(int32_t percent) {
  onMain([self = shared_from_this(), percent] { self->progress_ = percent / 100.0f; });
}

void ScriptController::showProgress() {
  onMain([self = shared_from_this()] { self->progressShown_ = true; });
}

void ScriptController::hideProgress() {
  onMain([self = shared_from_this()] { self->progressShown_ = false; });
}

platform::String ScriptController::progressText() const {
  return platform::format(u"%d%%", static_cast<int32_t>(progress_ * 100));
}

void ScriptController::safeRefresh() {
  if (host_.locked && host_.locked()) return;
  if (webDialogVisible_.load()) {
    if (bypassPaintTick_.fetch_add(1) + 1 <= kScreenDialogPaintSkip) return;
    bypassPaintTick_.store(0);
  }
  repaints_.fetch_add(1);
  onMain([self = shared_from_this()] {
    if (self->view_) self->view_->setNeedsDisplay();
  });
}

void ScriptController::drawUserName(const platform::Value& array) {
  onMain([self = shared_from_this(), array] { self->drawUserNameOnMain(array); });
}

void ScriptController::drawUserNameOnMain(const platform::Value& array) {
  NameLabel label;
  label.text = array[0].isString() ? array[0].string() : platform::String();
  const float fontSize = static_cast<float>(array[3].intValue());
  float height;
  if (array.count() > 8) {
    height = static_cast<float>(array[8].intValue());
  } else {
    const platform::FontPtr font = platform::Font::fontWithName(u"Helvetica-Bold", fontSize);
    height = font ? static_cast<float>(
                        static_cast<int32_t>(platform::sizeWithFont(label.text, *font).height))
                  : 0;
  }
  label.frame = platform::Rect(static_cast<float>(array[1].intValue()),
                               static_cast<float>(array[2].intValue()),
                               static_cast<float>(array[7].intValue()), height);
  label.color = static_cast<uint32_t>(array[5].intValue()) & 0xffffff;
  label.alpha = array[4].intValue() / 100.0f;
  label.onScreen = true;
  // A label replaced under its key leaves the screen with it; otherwise it would stay
  // there for good, since nothing can reach it any more.
  nameLabels_[array[6].intValue()] = std::move(label);
}

void ScriptController::hideUserName(int32_t key) {
  onMain([self = shared_from_this(), key] {
    const auto found = self->nameLabels_.find(key);
    if (found == self->nameLabels_.end()) {
      OMX_LOG_WARN("hideUserNameInMainThread not found %@", platform::Value(key));
      return;
    }
    found->second.onScreen = false;
  });
}

}  // namespace ombrix
