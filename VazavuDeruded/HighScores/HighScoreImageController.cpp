/*
 * Builds the detail page of one score row, fills it with text lines and runs the loading state of
 * its screenshot. The first call to view() inside setParams runs loadView, which sends the image
 * request with the id held at that moment and then registers the two image observers. Their
 * notices either end the loading state or raise an alert. Going back slides the page out, and a
 * timer of the same length then detaches it, while the controller itself lives on with its owner.
 */
#include "VazavuDeruded/HighScores/HighScoreImageController.h"

#include "VazavuDeruded/Core/RUVShadow.h"
#include "VazavuDeruded/GenericViews/customUI/RURIDAvirureverAvoZizu.h"
#include "VazavuDeruded/Utility/GlobalUtil/RUVUtil.h"
#include "VazavuDeruded/WebService/RUVServiceNotificationNames.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Value.h"
#include "platform/foundation/WeakFactory.h"
#include "platform/ui/Screen.h"

namespace ombrix {

namespace {

using platform::Rect;

// The clear background lets the black page show through. The label belongs to no view yet, so the
// caller has to add it.
std::shared_ptr<platform::Label> detailLine(const Rect& frame, const platform::String& text,
                                            platform::FontPtr font, const platform::Color& color) {
  auto label = std::make_shared<platform::Label>(frame);
  label->setBackgroundColor(platform::Color::clear());
  label->setFont(std::move(font));
  label->setTextColor(color);
  label->setText(text);
  return label;
}

// A line is shown or hidden by its caption alone: a named column without a value still gets its
// line, and a value without a name gets none.
bool detailCaptionShown(const HighScoreText& caption) {
  return caption && !caption->empty();
}

}  // namespace

// alert_ is shared and can outlive the controller, so its link back is cut here along with the
// observers.
HighScoreImageController::~HighScoreImageController() {
  RemoveImageNotifications();
  if (alert_) alert_->setDelegate(nullptr);
}

// Works on the local page and calls setView before anything could ask for view(), which would
// otherwise start loading again. challId_ is read once, here: setting another id later sends no
// new request.
void HighScoreImageController::loadView() {
  auto page = std::make_shared<platform::View>(platform::Screen::mainScreen().bounds());
  page->setBackgroundColor(platform::Color::black());
  page->setAutoresizesSubviews(true);
  setView(page);

  auto header = RURIDAvirureverAvoZizu::initWithTitle(u"Detail", 0);
  header->setNavBarLeftBtnWithTitle(u" Back ");
  header->addLeftButtonTarget(
      this, platform::whileAlive(this, [this](platform::BarButtonItem&) { backtoGameAction(); }),
      64);
  page->addSubview(header);

  RUVShadow::sharedInstance().getHighScoresImage(challId_);
  addImageNotifications();

  // The spinner is made but not started: HighScoreView::animateToLeft starts it through
  // getProgIndicator, so the page has to be built by then. At x = 148 and 25 wide its centre is at
  // 160.5, the middle of a 320-point page.
  progIndicator_ =
      std::make_shared<platform::ActivityIndicatorView>(platform::ActivityIndicatorViewStyle::Gray);
  progIndicator_->setFrame(Rect{148, 270, 25, 25});
  page->addSubview(progIndicator_);
  loadingImage_ = detailLine(Rect{100, 300, 150, 45}, u"Loading Image",
                             platform::Font::systemFont(platform::Font::labelFontSize()),
                             platform::Color::lightGrey());
  page->addSubview(loadingImage_);
}

// Call it once for each controller, as HighScoreView::openDetail does: every call makes a new line
// container and adds it to the page.
void HighScoreImageController::setParams(const Params& params) {
  params_ = params;
  std::shared_ptr<platform::View> page = view();
  lines_ = std::make_shared<platform::View>(Rect{2, 60, 318, 160});
  lines_->setBackgroundColor(platform::Color::clear());
  const auto bold = platform::Font::boldSystemFont(15);
  const auto plain = platform::Font::systemFont(12);
  lines_->addSubview(detailLine(Rect{13, 50, 180, 25},
                                u"Player: " + highScoreFormat(params[kPlayerName]), bold,
                                platform::Color::orange()));
  lines_->addSubview(detailLine(Rect{187, 50, 100, 25}, u"Rank: " + highScoreFormat(params[kRank]),
                                bold, platform::Color::orange()));
  // Each column keeps its own y, raised by 40 just before a line is placed, so hidden entries
  // leave no gap. If only score captions 1 and 3 are named, their lines sit at y = 90 and 130.
  float scoreY = 50, filterY = 50;
  for (size_t i = 0; i < 7; ++i) {
    const HighScoreText& caption = params[kScoreLabel + i];
    if (!detailCaptionShown(caption)) continue;
    scoreY += 40;
    const HighScoreText& data = params[kScoreData + i];
    // A missing value counts as 0. The casts keep the low 32 bits, so a long of 4294967297 becomes
    // 1.
    const int32_t number = data ? int32_t(uint32_t(RUVUtil::getStrLongValue(*data))) : 0;
    // Just these two spellings select the time format; "TIME" would be shown as a plain number.
    const bool isTime = *caption == u"Time" || *caption == u"time";
    lines_->addSubview(
        detailLine(Rect{13, scoreY, 110, 20},
                   *caption + u": " + (isTime ? formatTime(number) : formatString(number)), plain,
                   platform::Color::white()));
  }
  // Filter values stay text and go through no number conversion, unlike the scores on the left.
  for (size_t i = 0; i < 6; ++i) {
    const HighScoreText& caption = params[kFilterLabel + i];
    if (!detailCaptionShown(caption)) continue;
    filterY += 40;
    lines_->addSubview(detailLine(Rect{187, filterY, 170, 20},
                                  *caption + u": " + highScoreFormat(params[kFilterData + i]),
                                  plain, platform::Color::white()));
  }
  // An image view is attached here if one was set before this call; setViewWithImage by itself
  // adds nothing to the page. Added last, it lies above the lines.
  page->addSubview(lines_);
  if (viewWithImage_) page->addSubview(viewWithImage_);
}

void HighScoreImageController::addImageNotifications() {
  imageObservers_.add(RUVServiceNotificationNames::kHighScoreImageOk,
                      platform::whileAlive(this, [this](const platform::Notification&) {
                        getHighScoresImageSelector();
                      }));
  imageObservers_.add(RUVServiceNotificationNames::kHighScoreImageNoData,
                      platform::whileAlive(this, [this](const platform::Notification&) {
                        getHighScoresImageSelector1();
                      }));
}

void HighScoreImageController::RemoveImageNotifications() {
  imageObservers_.clear();
}

// Dropping the observers first makes the loading state end once, whatever notices follow. The null
// checks cover a call made before the page was built.
void HighScoreImageController::getHighScoresImageSelector() {
  RemoveImageNotifications();
  if (loadingImage_) loadingImage_->removeFromSuperview();
  if (progIndicator_) progIndicator_->stopAnimating();
}

// The observers stay registered, so an image notice that arrives later still ends the loading
// state.
void HighScoreImageController::getHighScoresImageSelector1() {
  // The controller answers no alert: both buttons only dismiss it.
  alert_ = showHighScoreAlert(u"", kHighScoreRetryMessage, nullptr, u"Cancel", {u"Retry"});
}

// The timer runs as long as the slide, so the page is detached when it has left the screen and not
// in the middle of the movement.
void HighScoreImageController::backtoGameAction() {
  animateToLeft();
  platform::RunLoop::main().addTimer(kSlideSeconds,
                                     platform::whileAlive(this, [this] { hideImageView(); }));
}

// The check comes before view() because asking for the page of an unloaded controller would build
// it, and so send an image request, just to slide it away.
void HighScoreImageController::animateToLeft() {
  if (!isViewLoaded()) return;
  std::shared_ptr<platform::View> page = view();
  platform::View::animate(kSlideSeconds, [&] {
    Rect f = page->frame();
    // One page width to the left: a 320-point page at x = 0 ends up wholly outside the screen.
    f.origin.x = -320;
    page->setFrame(f);
  });
}

void HighScoreImageController::hideImageView() {
  if (isViewLoaded()) view()->removeFromSuperview();
}

}  // namespace ombrix
