/*
 * Wraps a platform navigation bar in a view with a title and one text button per side. make builds
 * the view, the bar and the navigation item that holds title and buttons; later calls go through
 * that item. The view keeps its own left and right buttons apart from whichever items are shown,
 * so a caller's item can take a side without replacing the stored button. Titles and actions set
 * through this class go to the stored buttons, which exist only after a title has been set for
 * their side.
 */
#include "VazavuDeruded/GenericViews/customUI/RURIDAvirureverAvoZizu.h"

#include "VazavuDeruded/Core/VazavuDeruded.h"
#include "VazavuDeruded/Utility/GlobalUtil/RUVUtil.h"
#include "platform/ui/Application.h"

namespace ombrix {

using platform::BarButtonItem;
using platform::Rect;
using platform::String;

std::shared_ptr<RURIDAvirureverAvoZizu> RURIDAvirureverAvoZizu::make(const String& title, int32_t y,
                                                                     bool followOrientation) {
  auto view =
      std::make_shared<RURIDAvirureverAvoZizu>(Rect{0, float(y), kPortraitWidth, kBarHeight});
  // The view is sized before the bar is created, because the bar's width is derived from the
  // view's frame.
  if (followOrientation) view->objectsFramePerOrientation();
  const float width = followOrientation ? view->frame().size.width : kPortraitWidth;
  // The bar starts 1 point left of the view and is 2 points wider, so it overhangs by 1 point at
  // each end.
  view->navBar_ = std::make_shared<platform::NavigationBar>(Rect{-1, 0, width + 2, kBarHeight});
  view->addSubview(view->navBar_);
  view->navBarTitle_ = std::make_shared<platform::NavigationItem>();
  view->navBarTitle_->setTitle(title);
  view->navBar_->setItems({view->navBarTitle_});
  view->navBar_->setTintColor(RUVUtil::getUserDefinedColor());
  view->navBar_->setAutoresizingMask(kAutoresizing);
  view->setAutoresizingMask(kAutoresizing);
  return view;
}

std::shared_ptr<RURIDAvirureverAvoZizu> RURIDAvirureverAvoZizu::initWithTitle(const String& title,
                                                                              int32_t y) {
  return make(title, y, true);
}

std::shared_ptr<RURIDAvirureverAvoZizu> RURIDAvirureverAvoZizu::initBasicWithTitle(
    const String& title, int32_t y) {
  return make(title, y, false);
}

// Either the application's angle or the device can report landscape, but the wide frame also needs
// orientation support to be enabled. Angle 0 with the device in LandscapeLeft gives the landscape
// width when enabled; angle 90 gives the portrait width when not. The vertical position is kept,
// while x returns to 0 and the height to kBarHeight.
void RURIDAvirureverAvoZizu::objectsFramePerOrientation() {
  const platform::DeviceOrientation device = platform::Device::current().orientation();
  const int32_t angle = VazavuDeruded::getApplicationAngel();
  const bool landscape = angle == 90 || angle == 270 ||
                         device == platform::DeviceOrientation::LandscapeLeft ||
                         device == platform::DeviceOrientation::LandscapeRight;
  const float width = landscape && VazavuDeruded::didApplicationEnabledOrientation()
                          ? kLandscapeWidth
                          : kPortraitWidth;
  setFrame(Rect{0, frame().origin.y, width, kBarHeight});
}

void RURIDAvirureverAvoZizu::setSideButtonWithTitle(Side side, const String& title) {
  // A reference to the member, so that the button created below is stored in the view.
  std::shared_ptr<BarButtonItem>& button = side == Side::kLeft ? navBarLeftBtn_ : navBarRightBtn_;
  // An existing button is retitled rather than recreated, which keeps the action already attached
  // to it.
  if (button) {
    updateSideButtonWithTitle(side, title);
    return;
  }
  // Starts without an action; addLeftButtonTarget or addRightButtonTarget supplies it afterwards.
  button = BarButtonItem::create(title, platform::BarButtonItemStyle::Bordered, nullptr);
  showSideItem(side, button);
}

void RURIDAvirureverAvoZizu::updateSideButtonWithTitle(Side side, const String& title) {
  const std::shared_ptr<BarButtonItem>& button =
      side == Side::kLeft ? navBarLeftBtn_ : navBarRightBtn_;
  // A shown item's title is always the one the bar shows: the same title needs no new bar.
  if (!button || button->title() == title) return;
  button->setTitle(title);
  // The bar shows an item's title as it was set: show the item again when it is the one shown.
  if (!navBarTitle_) return;
  const auto& shown =
      side == Side::kLeft ? navBarTitle_->leftBarButtonItem() : navBarTitle_->rightBarButtonItem();
  // If a caller's item occupies this side, the stored button takes the new title but does not push
  // that item out.
  if (shown == button) showSideItem(side, button);
}

void RURIDAvirureverAvoZizu::showSideItem(Side side, std::shared_ptr<BarButtonItem> item) {
  // The navigation item is created in make, so a view constructed directly has none and the call
  // does nothing.
  if (!navBarTitle_) return;
  if (side == Side::kLeft)
    navBarTitle_->setLeftBarButtonItem(std::move(item));
  else
    navBarTitle_->setRightBarButtonItem(std::move(item));
}

void RURIDAvirureverAvoZizu::setNavBarLeftBtnWithTitle(const String& title) {
  setSideButtonWithTitle(Side::kLeft, title);
}
void RURIDAvirureverAvoZizu::setNavBarRightBtnWithTitle(const String& title) {
  setSideButtonWithTitle(Side::kRight, title);
}
void RURIDAvirureverAvoZizu::updateLeftNavBarBtnWithTitle(const String& title) {
  updateSideButtonWithTitle(Side::kLeft, title);
}
void RURIDAvirureverAvoZizu::updateRightNavBarBtnWithTitle(const String& title) {
  updateSideButtonWithTitle(Side::kRight, title);
}

void RURIDAvirureverAvoZizu::addLeftButtonTarget(const void* /*target*/,
                                                 BarButtonItem::Action action,
                                                 uint32_t /*controlEvents*/) {
  // The side's title must be set first: with no stored button the action is dropped, not kept for
  // later. Target and event mask are ignored, so the action itself has to capture whatever it
  // needs. The right side works the same way.
  if (navBarLeftBtn_) navBarLeftBtn_->setAction(std::move(action));
}

void RURIDAvirureverAvoZizu::addRightButtonTarget(const void* /*target*/,
                                                  BarButtonItem::Action action,
                                                  uint32_t /*controlEvents*/) {
  if (navBarRightBtn_) navBarRightBtn_->setAction(std::move(action));
}

// Changes only what is shown. The stored left button stays as it was, so later title and action
// calls still reach that button and not this item.
void RURIDAvirureverAvoZizu::setNavBarLeftBtn(std::shared_ptr<BarButtonItem> item) {
  showSideItem(Side::kLeft, std::move(item));
}

void RURIDAvirureverAvoZizu::setNavBarRightBtn(std::shared_ptr<BarButtonItem> item) {
  showSideItem(Side::kRight, std::move(item));
}

void RURIDAvirureverAvoZizu::chawal() {
  // Puts the stored left button back on the bar's first item, replacing any item shown there. The
  // emptiness check must come first, since front() on an empty list is undefined.
  if (navBar_ && !navBar_->items().empty())
    navBar_->items().front()->setLeftBarButtonItem(navBarLeftBtn_);
  auto bar = std::make_shared<platform::NavigationBar>(Rect{0, 200, kPortraitWidth, kBarHeight});
  auto item = std::make_shared<platform::NavigationItem>();
  item->setTitle(u"chawal");
  item->setLeftBarButtonItem(
      BarButtonItem::create(u"button", platform::BarButtonItemStyle::Bordered, nullptr));
  bar->setItems({item});
  // The second bar goes into the parent, as a sibling of this view, and each call adds another.
  // Without a parent, the local pointer was its only owner here and the bar is released on return.
  if (View* parent = superview()) parent->addSubview(bar);
}

}  // namespace ombrix
