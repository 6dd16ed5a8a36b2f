/*
 * Builds the left and right navigation bar buttons from two dictionaries supplied by a page and
 * runs their actions on a tap. An update stores both dictionaries and rebuilds both sides; the tap
 * handlers read the stored ones, so a button acts on the latest context. A right icon that is not
 * at hand is fetched through the web cache. At most one such request is pending, and its result is
 * used only while it is still the current one.
 */
#include "web/pages/PageBarButtons.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include "core/LocalizedStrings.h"
#include "platform/foundation/Format.h"
#include "platform/gfx/Font.h"
#include "platform/ui/NavigationBar.h"
#include "uikit/OmbrixWidget.h"
#include "web/OmbrixURLConnection.h"
#include "web/OmbrixWebCache.h"
#include "web/WebLayer.h"
#include "web/pages/OmbrixURLScheme.h"
#include "web/pages/PageActions.h"

namespace ombrix {

using platform::format;
using platform::String;
using platform::Value;

// The right button's icon fetch; answers on the main thread while the buttons live.
class PageBarIconFetch final : public OmbrixURLConnectionDelegate {
 public:
  // Holds the buttons weakly, because the connection may finish after they are gone; the callbacks
  // then do nothing.
  explicit PageBarIconFetch(platform::WeakPtr<PageBarButtons> buttons)
      : buttons_(std::move(buttons)) {}
  unsigned implementedOperations() const override {
    // These flags name the two callbacks overridden below; keep both in step.
    return kDidFinishInMainThread | kDidFailInMainThread;
  }
  void connectionDidFinishInMainThread(OmbrixURLConnection& connection) override {
    if (auto* b = buttons_.get()) b->iconArrived(connection.ombrixRequest(), &connection.data());
  }
  void connectionDidFailInMainThread(OmbrixURLConnection& connection) override {
    // Null bytes tell iconArrived that the fetch failed.
    if (auto* b = buttons_.get()) b->iconArrived(connection.ombrixRequest(), nullptr);
  }

 private:
  platform::WeakPtr<PageBarButtons> buttons_;
};

PageBarButtons::~PageBarButtons() {
  dropIconRequest();
}

void PageBarButtons::update(const Value& left, const Value& right) {
  // Anything but a dictionary counts as an empty one, which selects the default on the left and no
  // button on the right.
  const Value empty{platform::Dictionary()};
  leftCtx_ = left.isDictionary() ? left : empty;
  rebuildLeft();
  rightCtx_ = right.isDictionary() ? right : empty;
  rebuildRight();
}

void PageBarButtons::rebuildLeft() {
  String text;
  // A non-empty dictionary wins, even without a text, and then shows "Back". Otherwise the title
  // of the page below is used, and with no page below there is no left button.
  if (leftCtx_.isDictionary() && !leftCtx_.dictionary().empty()) {
    text = pageTextFor(leftCtx_, u"text");
  } else if (std::optional<String> below = owner_.pageBelowTitle()) {
    text = std::move(*below);
  } else {
    owner_.barItem().setLeftBarButtonItem(nullptr);
    return;
  }
  if (text.empty()) text = PLS(u"Back");
  platform::ButtonPtr button = OmbrixWidget::newBarBackButton();
  button->setTitle(format(u" %@", text));
  button->setFont(platform::Font::fontWithName(u"Helvetica-Bold", 12));
  button->setContentHorizontalAlignment(platform::ControlContentHorizontalAlignment::Center);
  button->setFrame(
      platform::Rect(0, 0, std::ceil(button->sizeThatFits({}).width), kBarButtonHeight));
  // The bar item takes the button and can keep it longer than this object lives, hence the guard
  // around the captured this.
  button->addAction(platform::whileAlive(this, [this](platform::Control&) { leftTapped(); }),
                    platform::ControlEvents::TouchUpInside);
  owner_.barItem().setLeftBarButtonItem(platform::BarButtonItem::createWithCustomView(button));
}

void PageBarButtons::leftTapped() {
  const String action = pageTextFor(leftCtx_, u"action");
  if (!action.empty()) {
    owner_.runBarAction(action);
    return;
  }
  // Without an action of its own the left button goes back.
  owner_.slideBack();
}

void PageBarButtons::rightTapped() {
  const String action = pageTextFor(rightCtx_, u"action");
  if (!action.empty()) owner_.runBarAction(action);
}

void PageBarButtons::dropIconRequest() {
  if (!iconRequest_) return;
  // The delegate is detached before the request leaves the cache, so a dropped fetch can't report
  // back.
  iconRequest_->setDelegate({});
  if (auto cache = WebLayer::cache()) cache->removeURLRequest(iconRequest_);
  iconRequest_.reset();
  iconFetch_.reset();
}

void PageBarButtons::setRightImage(const platform::ImagePtr& image, float height) {
  platform::ButtonPtr button = OmbrixWidget::newDorvBarButton();
  button->setImage(image);
  // An image that failed to decode still gives a button, just as wide as the padding.
  const float width = image ? image->size().width + kImageButtonPadding : kImageButtonPadding;
  button->setFrame(platform::Rect(0, 0, width, height));
  setRight(button);
}

void PageBarButtons::setRight(const platform::ButtonPtr& button) {
  button->addAction(platform::whileAlive(this, [this](platform::Control&) { rightTapped(); }),
                    platform::ControlEvents::TouchUpInside);
  owner_.barItem().setRightBarButtonItem(platform::BarButtonItem::createWithCustomView(button));
}

void PageBarButtons::rebuildRight() {
  // Dropped before anything else, so an icon requested for the old context can't replace the new
  // button.
  dropIconRequest();
  // A single entry is not enough: {"text": "Edit"} removes the button, while the same with an
  // "action" shows it.
  if (!rightCtx_.isDictionary() || rightCtx_.dictionary().size() < 2) {
    owner_.barItem().setRightBarButtonItem(nullptr);
    return;
  }
  auto systemButton = [this](platform::BarButtonSystemItem item) {
    owner_.barItem().setRightBarButtonItem(platform::BarButtonItem::createWithSystemItem(
        item, platform::whileAlive(this, [this](platform::BarButtonItem&) { rightTapped(); })));
  };
  const Value& systemItem = rightCtx_[Value(u"systemitem")];
  const Value& text = rightCtx_[Value(u"text")];
  const Value& icon = rightCtx_[Value(u"icon")];
  // The order decides when several keys are present: systemitem, then text, then icon, and Done if
  // none of them is text. With both text and icon, the icon is never fetched.
  if (systemItem.isString()) {
    const String& name = systemItem.string();
    if (platform::ImagePtr image =
            OmbrixWidget::imageFromResource(format(u"item-%@", name), true)) {
      platform::ButtonPtr button = OmbrixWidget::newDorvBarBackButton();
      button->setImage(image);
      button->setFrame(
          platform::Rect(0, 0, image->size().width + kImageButtonPadding, kBarButtonHeight));
      setRight(button);
    } else {
      // No bundled picture has that name, so the platform's own item is used.
      systemButton(systemItemNamed(name));
    }
    return;
  }
  if (text.isString()) {
    platform::ButtonPtr button = OmbrixWidget::newDorvBarButton();
    button->setTitle(text.string());
    const float width = std::min(std::ceil(button->sizeThatFits({}).width), kTextButtonMaxWidth);
    button->setFrame(platform::Rect(0, 0, width, kBarButtonHeight));
    setRight(button);
    return;
  }
  if (icon.isString()) {
    auto cache = WebLayer::cache();
    if (!cache) return;
    auto fetch = std::make_shared<PageBarIconFetch>(weakFactory_.weak());
    std::shared_ptr<OmbrixURLRequest> request;
    // Gives either the bytes at once or a request to queue. While a queued request runs, the bar
    // keeps its earlier right item.
    std::optional<platform::Data> bytes =
        cache->newDataFromURLString(icon.string(), owner_.barIconBase(), fetch, &request);
    if (bytes) {
      setRightImage(platform::Image::decode(*bytes), kBarButtonHeight);
    } else if (request) {
      request->setConnectionType(kConnectionTcp);
      iconFetch_ = std::move(fetch);
      // Stored before the request is queued, since iconArrived accepts only the request held here.
      iconRequest_ = request;
      cache->insertURLRequest(std::move(request));
    }
    return;
  }
  systemButton(platform::BarButtonSystemItem::Done);
}

void PageBarButtons::iconArrived(const std::shared_ptr<OmbrixURLRequest>& request,
                                 const platform::Data* bytes) {
  // A result for a request that was dropped or replaced in the meantime is ignored.
  if (!request || request != iconRequest_) return;
  // Cleared before the owner is told, so an update started from barIconFetched finds nothing
  // pending. The owner is told after a failure too, with the button left as it was.
  iconRequest_.reset();
  iconFetch_.reset();
  if (bytes) setRightImage(platform::Image::decode(*bytes), kIconButtonHeight);
  owner_.barIconFetched();
}

void PageBarButtons::setEnabled(bool enabled) {
  platform::NavigationItem& item = owner_.barItem();
  for (const auto& button : {item.leftBarButtonItem(), item.rightBarButtonItem()}) {
    if (!button) continue;
    button->setEnabled(enabled);
    // A button with a custom view is disabled through that view as well; system items have no such
    // control and are skipped by the cast.
    if (auto* control = dynamic_cast<platform::Control*>(button->customView().get()))
      control->setEnabled(enabled);
  }
}

}  // namespace ombrix
