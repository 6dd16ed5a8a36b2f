/*
 * Shows a horizontal strip of item buttons that is filled from a fetched JSON list and reports
 * taps to the page by script. A refresh drops the old items and requests and fetches the list; its
 * arrival builds the items, their icon requests and the buttons as parallel vectors sharing one
 * index. A tap moves or toggles the marker, looks up the item's pictures in the cache and calls
 * the page at once; if some must be fetched, a second call follows when the last arrives. Replies
 * are matched to their purpose by request pointer, so a request must be stored before it is handed
 * to the cache.
 */
#include "web/widgets/PAvatarItemBar.h"

#include <algorithm>
#include <cmath>

#include "core/ArrayCategories.h"
#include "core/LocalizedStrings.h"
#include "core/Tracer.h"
#include "platform/foundation/Format.h"
#include "platform/foundation/ThreadChecker.h"
#include "platform/foundation/WeakFactory.h"
#include "platform/gfx/Font.h"
#include "uikit/OmbrixWidget.h"
#include "uikit/WidgetFunctions.h"
#include "web/OmbrixURLConnection.h"
#include "web/OmbrixWebCache.h"
#include "web/widgets/WidgetJson.h"
#include "web/widgets/WidgetPage.h"

namespace ombrix {

using platform::Rect;
using platform::String;
using platform::StringView;
using platform::Value;

namespace {

constexpr StringView kAvatarFlagParameter = u"flag=";

// Strings from the item list end up between single quotes in a script, so they go through here
// first; a bare quote would end the argument early.
String escapedForScript(StringView text) {
  return OmbrixWidget::newEscapedStringForJS(text);
}

// Cuts at each tilde and keeps empty parts: "a~b" gives "a" and "b", "a~" gives "a" and "", and an
// empty string gives one empty part. The result therefore has at least one entry.
std::vector<String> splitReferences(const String& joined) {
  std::vector<String> parts;
  size_t start = 0;
  while (true) {
    const size_t tilde = joined.find(u'~', start);
    parts.push_back(joined.substr(start, tilde == String::npos ? String::npos : tilde - start));
    if (tilde == String::npos) return parts;
    start = tilde + 1;
  }
}

// The inverse of splitReferences: the tilde goes only between parts, so one part comes back
// unchanged and an empty vector gives an empty string.
String joinReferences(const std::vector<String>& parts) {
  String joined;
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i) joined += u'~';
    joined += parts[i];
  }
  return joined;
}

}  // namespace

// Takes the text between the first "flag=" and the next '&', or the end of the string:
// "list?flag=3&p=1" yields 3. Returns nullopt only when "flag=" is absent, which lets
// refreshWithCtx fall back to -1.
std::optional<int32_t> avatarListFlag(StringView urlText) {
  const size_t at = urlText.find(kAvatarFlagParameter);
  if (at == StringView::npos) return std::nullopt;
  StringView rest = urlText.substr(at + kAvatarFlagParameter.size());
  rest = rest.substr(0, rest.find(u'&'));
  return intValueOf(Value(String(rest)));
}

PAvatarItemBar::PAvatarItemBar(const Rect& frame, std::shared_ptr<OmbrixWebCache> cache)
    : View(frame), cache_(std::move(cache)) {
  setBackgroundColor(OmbrixWidget::colorForId(kAlertBackgroundColorId));
  // With autoresizing off, the subviews keep the geometry computed below from the constructor's
  // frame.
  setAutoresizesSubviews(false);
  const Rect area(0, 0, frame.size.width, frame.size.height);
  scrollView_ = std::make_shared<platform::ScrollView>(area);
  scrollView_->setShowsHorizontalScrollIndicator(true);
  scrollView_->setShowsVerticalScrollIndicator(false);
  scrollView_->setBounces(false);
  scrollView_->setPagingEnabled(false);
  scrollView_->setDelegate(this);
  addSubview(scrollView_);

  loadingView_ = std::make_shared<platform::ActivityIndicatorView>(
      platform::ActivityIndicatorViewStyle::WhiteLarge);
  const platform::Size spinner = widgetSizeWithMargin({kIconSize, kIconSize}, -5, -5);
  loadingView_->setFrame(Rect(0, 0, spinner.width, spinner.height));
  loadingView_->setCenter({area.midX(), area.midY()});
  loadingView_->setHidden(true);
  addSubview(loadingView_);

  infoLabel_ = std::make_shared<platform::Label>();
  infoLabel_->setFrame(area);
  infoLabel_->setBackgroundColor(backgroundColor());
  infoLabel_->setTextColor(platform::Color::white());
  infoLabel_->setTextAlignment(platform::TextAlignment::Center);
  infoLabel_->setFont(platform::Font::fontWithName(u"Helvetica-Bold", 18));
  infoLabel_->setText(PLS(u"Empty"));
  scrollView_->addSubview(infoLabel_);

  defaultIcon_ = OmbrixWidget::imageFromResource(u"avatar_item_default", true);
  markerImage_ = OmbrixWidget::imageFromResource(u"avatar_selected", true);
  marker_ = std::make_shared<platform::ImageView>(markerImage_);
  marker_->setHidden(true);
  scrollView_->addSubview(marker_);
}

// The scroll view and the requests are shared objects that may outlive the bar, so each must lose
// its delegate here. Requests still waiting are also taken out of the cache.
PAvatarItemBar::~PAvatarItemBar() {
  scrollView_->setDelegate(nullptr);
  for (const auto& request : iconRequests_) detach(request);
  for (const auto& request : imageRequests_) detach(request);
  detach(listRequest_);
}

// Relies on shared_from_this, so the bar must be owned by a shared_ptr before a refresh, and this
// can't be called from the constructor or destructor. Being weak, the result doesn't let a running
// fetch keep the bar alive.
std::weak_ptr<OmbrixURLConnectionDelegate> PAvatarItemBar::self() {
  return std::static_pointer_cast<PAvatarItemBar>(shared_from_this());
}

// Accepts null, because iconRequests_ holds null slots for icons that need no fetch. The delegate
// is cleared first, then the request leaves the cache; the caller still has to drop its own
// pointer.
void PAvatarItemBar::detach(const std::shared_ptr<OmbrixURLRequest>& request) {
  if (!request) return;
  request->setDelegate({});
  if (cache_) cache_->removeURLRequest(request);
}

// The page is held weakly; once it is gone the call is silently dropped.
void PAvatarItemBar::tellPage(const String& script) {
  if (auto page = webView_.lock()) page->evaluateScript(script);
}

// Returns the bar to its empty state before starting a new list fetch, so it can be called again
// while earlier fetches are running. Everything tied to the old items goes together, since
// buttons_, items_ and iconRequests_ are indexed alike.
void PAvatarItemBar::refreshWithCtx(const Value& ctx, const platform::URL& baseURL) {
  OMBRIX_CHECK_MAIN_THREAD();
  marker_->setHidden(true);
  loadingView_->stopAnimating();
  loadingView_->setHidden(true);
  infoLabel_->setText(PLS(u"Empty"));
  infoLabel_->setHidden(true);
  selectedIndex_ = -1;

  animationDuration_ = OmbrixWidget::intConfig(ctx, u"animationDuration", 0);
  itemListUrlString_ = widgetjson::textOrEmpty(ctx, u"items_url");
  // A first value for the flag; listArrived replaces it if the reply carries its own. It stays -1
  // when neither gives one.
  flag_ = avatarListFlag(itemListUrlString_).value_or(-1);

  for (const auto& button : buttons_) button->removeFromSuperview();
  buttons_.clear();
  // Detach before the vector is cleared below: afterwards the pointers are gone and the old
  // replies could no longer be cut off.
  for (const auto& request : iconRequests_) detach(request);
  cancelImageRequests();
  items_.clear();
  iconRequests_.clear();
  detach(listRequest_);
  listRequest_ = nullptr;
  listContext_ = Value();
  scrollView_->setContentOffset({0, 0});
  scrollView_->setContentSize({0, 0});

  std::optional<platform::URL> listURL;
  if (!itemListUrlString_.empty()) listURL = platform::URL::resolve(itemListUrlString_, baseURL);
  if (!listURL) {
    // No list, or one that does not resolve: an empty bar that says so.
    if (!itemListUrlString_.empty())
      OMX_LOG_WARN("avatar bar: item list %@ does not resolve", itemListUrlString_);
    infoLabel_->setHidden(false);
    return;
  }
  // References inside the list resolve against the list's own address, not against the page's base
  // URL.
  itemBaseURL_ = listURL;
  listRequest_ = std::make_shared<OmbrixURLRequest>(*listURL);
  listRequest_->setConnectionType(kConnectionTcp);
  listRequest_->setCacheable(false);
  // The delegate and listRequest_ are both set before the request is queued, because the finish
  // handler recognises the list by comparing with this pointer.
  listRequest_->setDelegate(self());
  loadingView_->setHidden(false);
  loadingView_->startAnimating();
  if (cache_) cache_->appendURLRequest(listRequest_);
}

// The list is one flat array in which each run of kEntriesPerItem values is an item. Indices e[0]
// to e[6] are read, so that constant must not drop below 7. A partial run at the end is logged and
// ignored, and items beyond kMaxEntries are cut off.
void PAvatarItemBar::readItems(const Value& list) {
  const platform::Array& entries = widgetjson::entry(list, u"items").arrayValue();
  const size_t whole = entries.size() / kEntriesPerItem;
  if (entries.size() % kEntriesPerItem != 0)
    OMX_LOG_WARN("avatar bar: %d entries left over after the last whole item",
                 static_cast<int32_t>(entries.size() % kEntriesPerItem));
  const size_t count = std::min(whole, widgetjson::kMaxEntries);
  if (count < whole)
    OMX_LOG_WARN("avatar bar: only the first %d of %d items are shown", static_cast<int32_t>(count),
                 static_cast<int32_t>(whole));
  // A value that isn't a string becomes empty text, which for the icon means no fetch and the
  // default picture.
  auto text = [](const Value& v) { return v.isString() ? v.string() : String(); };
  for (size_t i = 0; i < count; ++i) {
    const Value* e = &entries[i * kEntriesPerItem];
    items_.push_back(AvatarItem{intValueOf(e[0]), text(e[1]), text(e[2]), intValueOf(e[3]),
                                intValueOf(e[4]), intValueOf(e[5]), intValueOf(e[6])});
  }
}

// Builds the bar from the list reply. A body that isn't a JSON dictionary adds no items and ends
// in the same "Empty" label as a list without any.
void PAvatarItemBar::listArrived(const platform::Data& body) {
  loadingView_->stopAnimating();
  loadingView_->setHidden(true);
  listContext_ = OmbrixWidget::jsonObject(platform::fromUtf8(platform::bytesOf(body)));
  listRequest_ = nullptr;
  if (listContext_.isDictionary()) {
    // A reply without a flag keeps the one the list URL gave.
    flag_ = OmbrixWidget::intConfig(listContext_, u"flag", flag_);
    readItems(listContext_);
    for (const AvatarItem& item : items_) {
      std::shared_ptr<OmbrixURLRequest> request;
      platform::ImagePtr icon;
      if (cache_ && itemBaseURL_ && !item.iconUrlString.empty()) {
        // Cached data comes back at once and is decoded here; otherwise the cache may hand out a
        // request, which is kept and queued after the loop.
        if (std::optional<platform::Data> data =
                cache_->newDataFromURLString(item.iconUrlString, *itemBaseURL_, self(), &request)) {
          icon = platform::Image::decode(*data);
          // A null slot means the icon is settled, so the button starts enabled even if the data
          // didn't decode.
          request = nullptr;
        }
      }
      // The slot must be pushed before addButton, which reads iconRequests_ at the new button's
      // index.
      iconRequests_.push_back(std::move(request));
      addButton(icon);
    }
    if (cache_) cache_->insertURLRequests(iconRequests_);
  }
  // The width ends one inset past the last button: for three buttons, two insets, three icon sizes
  // and two gaps. The height equals the bar's, so scrolling is horizontal only.
  scrollView_->setContentSize(
      buttons_.empty()
          ? platform::Size{0, 0}
          : platform::Size{buttons_.back()->frame().maxX() + kButtonInset, frame().size.height});
  if (buttons_.empty()) infoLabel_->setHidden(false);
}

// Appends a button to the right of the last one. Its index is the count before it is added, and
// the tap handler captures that number, so buttons must not be reordered or removed singly.
void PAvatarItemBar::addButton(platform::ImagePtr image) {
  auto button = platform::Button::create();
  button->setImage(image ? std::move(image) : defaultIcon_);
  const float x = buttons_.empty() ? kButtonInset : buttons_.back()->frame().maxX() + kButtonGap;
  button->setFrame(Rect(x, kButtonInset, kIconSize, kIconSize));
  button->setShowsTouchWhenHighlighted(true);
  const size_t index = buttons_.size();
  // The lambda holds a raw this, hence the whileAlive wrapper tied to the bar.
  button->addAction(
      platform::whileAlive(this, [this, index](platform::Control&) { buttonClicked(index); }),
      platform::ControlEvents::TouchUpInside);
  buttonEnabled(*button, iconRequests_[index] == nullptr);
  scrollView_->addSubview(button);
  buttons_.push_back(std::move(button));
}

void PAvatarItemBar::buttonEnabled(platform::Button& button, bool enabled) {
  button.setEnabled(enabled);
  button.setAlpha(enabled ? 1.0f : 0.5f);
}

// An index out of range is ignored, so callers may pass -1 for no selection.
void PAvatarItemBar::scrollToItem(int32_t index, bool animated) {
  OMBRIX_CHECK_MAIN_THREAD();
  if (index < 0 || static_cast<size_t>(index) >= buttons_.size()) return;
  scrollView_->scrollRectToVisible(buttons_[static_cast<size_t>(index)]->frame(), animated);
}

// Changes the selection from code: unlike a tap, it neither calls the page nor fetches pictures.
// Deselecting an item that isn't the selected one does nothing, and neither does selecting the
// current one again.
void PAvatarItemBar::selectButton(int32_t index, bool select) {
  OMBRIX_CHECK_MAIN_THREAD();
  if (index < 0 || static_cast<size_t>(index) >= buttons_.size()) return;
  if (index == selectedIndex_) {
    if (!select) {
      marker_->setHidden(true);
      selectedIndex_ = -1;
    }
    return;
  }
  if (!select) return;
  marker_->setCenter(buttons_[static_cast<size_t>(index)]->center());
  marker_->setHidden(false);
  selectedIndex_ = index;
  scrollView_->scrollRectToVisible(marker_->frame(), true);
}

void PAvatarItemBar::flashScrollIndicators() {
  scrollView_->flashScrollIndicators();
}

// Forgets the pictures of the last tap. A requestIndex_ of -1 means no tap is waiting for
// pictures.
void PAvatarItemBar::cancelImageRequests() {
  for (const auto& request : imageRequests_) detach(request);
  imageRequests_.clear();
  requestIndex_ = -1;
}

// Handles a tap: updates the marker, gathers the item's pictures, calls the page, then plays the
// optional animation. A button whose icon is still being fetched is ignored.
void PAvatarItemBar::buttonClicked(size_t index) {
  OMBRIX_CHECK_MAIN_THREAD();
  if (index >= buttons_.size() || index >= items_.size() || iconRequests_[index]) return;
  platform::Button& button = *buttons_[index];
  const AvatarItem& item = items_[index];
  // The buttons stand in one row with distinct x centres, so equal x means the marker already sits
  // on this button and the tap toggles it. After a refresh the marker is hidden, so a first tap at
  // its old place shows it.
  if (marker_->center().x == button.center().x) {
    marker_->setHidden(!marker_->isHidden());
  } else {
    marker_->setCenter(button.center());
    marker_->setHidden(false);
  }
  selectedIndex_ = marker_->isHidden() ? -1 : static_cast<int32_t>(index);
  scrollView_->scrollRectToVisible(marker_->frame(), true);

  // Must come before the loop: imageRequests_ may hold only this tap's pictures, because its
  // becoming empty is what triggers avatarimageloaded.
  cancelImageRequests();
  std::vector<String> files;
  if (cache_ && itemBaseURL_) {
    // Each reference gives either a local file address now or a pending request. This also runs
    // for a tap that deselects.
    for (const String& reference : splitReferences(item.itemUrlString)) {
      std::shared_ptr<OmbrixURLRequest> request;
      if (std::optional<String> path =
              cache_->cacheFilePathWithRelativeUrl(reference, *itemBaseURL_, self(), &request))
        files.push_back(OmbrixWebCache::pageAddressOfFile(*path));
      else if (request)
        imageRequests_.push_back(std::move(request));
    }
  }
  const String icon = cache_ && itemBaseURL_ ? cache_->absoluteUrlStringWithRelativeUrl(
                                                   item.iconUrlString, *itemBaseURL_, true)
                                             : String();
  const int32_t selected = selectedIndex_ == static_cast<int32_t>(index) ? 1 : 0;
  String fileList;
  // If even one picture is missing, the file list sent now is empty, although others may be
  // cached; the full list follows in avatarimageloaded. With two references and one cached, the
  // page first gets ''.
  if (!imageRequests_.empty()) {
    cache_->insertURLRequests(imageRequests_);
    requestIndex_ = static_cast<int32_t>(index);
  } else {
    fileList = joinReferences(files);
  }
  tellPage(platform::format(u"avatarbartapped(%d, %d, %d, '%@', '%@', %d, %d, %d, %d)", selected,
                            flag_, item.itemId, escapedForScript(fileList), escapedForScript(icon),
                            item.price, item.x, item.y, item.z));

  if (animationDuration_ > 0) {
    platform::AnimationGroup group;
    // The page gives milliseconds and the group takes seconds: 250 becomes 0.25. Zero or less
    // means no animation.
    group.duration = animationDuration_ / 1000.0;
    group.autoreverses = true;
    group.animations = {// The device scaled all three axes; only two exist here.
                        {u"transform", platform::AffineTransform::identity(),
                         platform::AffineTransform::scale(kTapScale, kTapScale),
                         platform::kTimingFunctionEaseInEaseOut},
                        {u"opacity", std::nullopt, kTapOpacity, {}}};
    button.layer().addAnimation(group, u"scale");
  }
}

// Sorts a reply by comparing its request with the list, then the icons, then the current tap's
// pictures.
void PAvatarItemBar::connectionDidFinishInMainThread(OmbrixURLConnection& connection) {
  OMBRIX_CHECK_MAIN_THREAD();
  const auto& request = connection.ombrixRequest();
  if (!request) return;
  if (request == listRequest_) {
    listArrived(connection.data());
    return;
  }
  if (auto it = std::find(iconRequests_.begin(), iconRequests_.end(), request);
      it != iconRequests_.end()) {
    // The slot is set to null rather than erased, so later positions still match their buttons. If
    // the picture doesn't decode, the default icon stays and the button is enabled all the same.
    const auto index = static_cast<size_t>(it - iconRequests_.begin());
    *it = nullptr;
    if (auto image = platform::Image::decode(connection.data()))
      buttons_[index]->setImage(std::move(image));
    buttonEnabled(*buttons_[index], true);
    return;
  }
  auto it = std::find(imageRequests_.begin(), imageRequests_.end(), request);
  if (it == imageRequests_.end()) return;  // a picture of an earlier tap
  imageRequests_.erase(it);
  // The page is called once, after the last outstanding picture of the tap; earlier arrivals only
  // shorten the list.
  if (!imageRequests_.empty() || requestIndex_ < 0 ||
      static_cast<size_t>(requestIndex_) >= items_.size() || !itemBaseURL_)
    return;
  const AvatarItem& item = items_[static_cast<size_t>(requestIndex_)];
  std::vector<String> resolved;
  for (const String& reference : splitReferences(item.itemUrlString)) {
    String absolute = cache_->absoluteUrlStringWithRelativeUrl(reference, *itemBaseURL_, true);
    // A reference without an absolute address is left out, so the page may receive fewer entries
    // than the item has.
    if (absolute.empty()) {
      OMX_LOG_WARN("should not be nil");
      continue;
    }
    resolved.push_back(std::move(absolute));
  }
  const String icon =
      cache_->absoluteUrlStringWithRelativeUrl(item.iconUrlString, *itemBaseURL_, true);
  // The first argument is worked out anew: it is 0 if selectButton has moved or cleared the
  // selection since the tap.
  tellPage(platform::format(u"avatarimageloaded(%d, %d, %d, '%@', '%@', %d, %d, %d, %d)",
                            selectedIndex_ == requestIndex_ ? 1 : 0, flag_, item.itemId,
                            escapedForScript(joinReferences(resolved)), escapedForScript(icon),
                            item.price, item.x, item.y, item.z));
}

// Only a failed list changes what is shown, replacing the spinner with an error text. The failed
// list request is forgotten, and a new attempt needs another refreshWithCtx.
void PAvatarItemBar::connectionDidFailInMainThread(OmbrixURLConnection& connection) {
  OMBRIX_CHECK_MAIN_THREAD();
  if (connection.ombrixRequest() && connection.ombrixRequest() == listRequest_) {
    listRequest_ = nullptr;
    loadingView_->stopAnimating();
    loadingView_->setHidden(true);
    infoLabel_->setText(PLS(u"Failed to load avatar items"));
    infoLabel_->setHidden(false);
    return;
  }
  // The icon's button stays disabled; a picture stays pending until the next tap or reload.
  OMX_LOG_WARN("connection failed");
}

}  // namespace ombrix
