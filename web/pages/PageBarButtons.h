#pragma once
// The page controller's navigation-bar buttons, as its page describes them ("leftbtn",
// "rightbtn"). The left one is the page's text and action, else a back button titled with the
// page below (a slide back), none on the first page. The right one is a system item (the
// application's "item-" picture when it has one), a text, an icon fetched through the web
// cache, or Done; it runs the page's action. Both are disabled while the page loads.
//
// Main thread. A member of its page controller (PAdvancedWebViewController), which it never
// outlives and reaches only through Owner.
#include <memory>
#include <optional>

#include "platform/foundation/String.h"
#include "platform/foundation/URL.h"
#include "platform/foundation/Value.h"
#include "platform/foundation/WeakFactory.h"
#include "platform/gfx/Image.h"
#include "platform/ui/Button.h"
#include "platform/ui/NavigationBar.h"
#include "web/OmbrixURLRequest.h"

namespace ombrix {

class PageBarIconFetch;

class PageBarButtons final {
 public:
  static constexpr float kBarButtonHeight = 26;
  static constexpr float kIconButtonHeight = 33;
  static constexpr float kTextButtonMaxWidth = 120;
  static constexpr float kImageButtonPadding = 30;

  // What the buttons need of their page controller.
  class Owner {
   public:
    virtual ~Owner() = default;
    // Where the buttons go.
    virtual platform::NavigationItem& barItem() = 0;
    // The title of the page below the one shown (empty when it has none); none on the first
    // page.
    virtual std::optional<platform::String> pageBelowTitle() const = 0;
    // Runs a button's action, script of the page.
    virtual void runBarAction(const platform::String& script) = 0;
    // Slides back to the page below.
    virtual void slideBack() = 0;
    // The address an icon's is relative to.
    virtual platform::URL barIconBase() const = 0;
    // The right button's icon fetch ended (loaded or not).
    virtual void barIconFetched() = 0;
  };

  explicit PageBarButtons(Owner& owner) : owner_(owner) {}
  ~PageBarButtons();
  PageBarButtons(const PageBarButtons&) = delete;
  PageBarButtons& operator=(const PageBarButtons&) = delete;

  // The page's descriptions (a dictionary each, anything else none) and both buttons anew.
  void update(const platform::Value& left, const platform::Value& right);
  // The left button again (the pages below changed).
  void rebuildLeft();
  void setEnabled(bool enabled);

  const platform::Value& leftCtx() const { return leftCtx_; }
  const platform::Value& rightCtx() const { return rightCtx_; }
  // The right button's icon while it is fetched.
  const std::shared_ptr<OmbrixURLRequest>& iconRequest() const { return iconRequest_; }

 private:
  friend class PageBarIconFetch;
  void leftTapped();
  void rightTapped();
  void rebuildRight();
  void setRight(const platform::ButtonPtr& button);
  void setRightImage(const platform::ImagePtr& image, float height);
  void dropIconRequest();
  void iconArrived(const std::shared_ptr<OmbrixURLRequest>& request, const platform::Data* bytes);

  Owner& owner_;
  platform::Value leftCtx_, rightCtx_;
  std::shared_ptr<OmbrixURLRequest> iconRequest_;
  std::shared_ptr<PageBarIconFetch> iconFetch_;

  friend struct platform::WeakAccess;
  platform::WeakFactory<PageBarButtons> weakFactory_{this};
};

}  // namespace ombrix
