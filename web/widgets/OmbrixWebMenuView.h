#pragma once
// The menu that pages draw over themselves: rows of text with optional icons and
// accessories, rounded first and last rows, a border and separators, colours and fonts from
// the page, single or multiple selection. A tap marks the item selected and calls the page.
//
// Main thread only; icon fetches end on the main thread (the web cache hands them over).
// Ownership: the page's registry owns the menu; the page is held weakly.
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "platform/foundation/URL.h"
#include "platform/foundation/Value.h"
#include "platform/gfx/Font.h"
#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/TableView.h"
#include "uikit/PageWidget.h"
#include "web/OmbrixURLRequest.h"

namespace ombrix {

class OmbrixWebCache;
class OmbrixWebMenuView;
class WidgetPage;

// Which corners of a row's background are rounded.
enum CellCornerType : int32_t { kCellCornerNone = 0, kCellCornerFirst = 1, kCellCornerLast = 2 };

// A row's background: the fill (top corners rounded on the first row, bottom ones on the
// last), the side borders and the separator line at the bottom.
class CellSeparatorView : public platform::View {
 public:
  explicit CellSeparatorView(const platform::Rect& frame = platform::Rect()) : View(frame) {}
  const char* className() const override { return "CellSeparatorView"; }

  std::optional<platform::Color> separatorColor, borderColor, fillColor;
  float separatorSize = 0, borderSize = 0, radius = 0;
  int32_t cornerType = kCellCornerNone;

  void drawRect(platform::GraphicsContext& context, const platform::Rect& rect) override;
};

// What a row shows for its icon or accessory: a picture, a fetch still running, a platform
// accessory type, or nothing.
struct MenuIconEntry {
  platform::ImagePtr image;
  std::shared_ptr<OmbrixURLRequest> request;
  int32_t accessoryType = 0;  // 1, 2 or 3 for the platform's accessories
};

class OmbrixWebMenuCell : public platform::TableViewCell {
 public:
  OmbrixWebMenuCell();
  const char* className() const override { return "OmbrixWebMenuCell"; }

  void refreshWithCtx(const platform::Value& item, const MenuIconEntry& icon,
                      const MenuIconEntry& accessory, OmbrixWebMenuView& menu, float width,
                      float height, int32_t row);

  CellSeparatorView& separatorView() const { return *background_; }
  platform::ImageView& iconView() const { return *icon_; }
  platform::Label& label() const { return *label_; }
  platform::Button& accessoryButton() const { return *accessoryButton_; }

 private:
  void initViews(float height);

  std::shared_ptr<CellSeparatorView> background_;
  std::shared_ptr<platform::Button> accessoryButton_;
  std::shared_ptr<platform::ImageView> icon_;
  std::shared_ptr<platform::Label> label_;
  bool viewsMade_ = false;
};

class OmbrixWebMenuView : public platform::TableView,
                          public platform::TableViewDataSource,
                          public platform::TableViewDelegate,
                          public OmbrixURLConnectionDelegate,
                          public PageWidget {
 public:
  static constexpr float kDefaultRowHeight = 24;
  // Row heights beyond this are page errors and are held to it.
  static constexpr float kMaxRowHeight = 2048;
  static constexpr int32_t kFontStyleId = 10;

  enum SelectionAnimation : int32_t {
    kAnimationNone = 0,
    kAnimationDefault = 1,
    kAnimationStick = 2
  };

  OmbrixWebMenuView(const platform::Rect& frame, std::shared_ptr<OmbrixWebCache> cache);
  ~OmbrixWebMenuView() override;
  const char* className() const override { return "OmbrixWebMenuView"; }

  // Rebuilds the menu from the page's object (see the reading order in the source).
  void refreshWithCtx(const platform::Value& ctx, const platform::URL& baseURL);
  void configureFromPage(const platform::Value& ctx,
                         const std::optional<platform::URL>& pageURL) override {
    refreshWithCtx(ctx, pageURL.value_or(platform::URL()));
  }
  // Shrinks the height to the rows when they need less; never grows.
  void pack();
  // The first selected row, or -1.
  int32_t selectedIndex() const;
  std::vector<int32_t> selectedIndices() const;
  // Every item unselected (shown at the next reload).
  void clearSelection();

  const platform::String& menuId() const { return menuId_; }
  void setMenuId(platform::String id) { menuId_ = std::move(id); }
  const platform::Array& items() const { return items_; }
  const std::vector<MenuIconEntry>& icons() const { return icons_; }
  const std::vector<MenuIconEntry>& accessoryIcons() const { return accessoryIcons_; }
  const std::shared_ptr<WidgetPage> webView() const { return webView_.lock(); }
  void setWebView(std::weak_ptr<WidgetPage> page) { webView_ = std::move(page); }
  platform::Rect initFrame() const { return initFrame_; }
  void setInitFrame(const platform::Rect& frame) { initFrame_ = frame; }

  const std::optional<platform::Color>& bgColor() const { return bgColor_; }
  const std::optional<platform::Color>& selectedColor() const { return selectedColor_; }
  const std::optional<platform::Color>& borderColor() const { return borderColor_; }
  const std::optional<platform::Color>& textColor() const { return textColor_; }
  const std::optional<platform::Color>& cellSeparatorColor() const { return separatorColor_; }
  const platform::FontPtr& font() const { return font_; }
  int32_t selectionStyle() const { return selectionStyle_; }
  int32_t alignment() const { return alignment_; }
  int32_t selectionMode() const { return selectionMode_; }
  int32_t selectionAnimation() const { return selectionAnimation_; }
  float cellSeparatorSize() const { return separatorSize_; }
  float borderSize() const { return borderSize_; }
  float radius() const { return radius_; }
  float textMinX() const { return textMinX_; }
  float textMaxX() const { return textMaxX_; }
  float iconMaxX() const { return iconMaxX_; }

  // --- Table
  int32_t tableViewNumberOfRowsInSection(platform::TableView& table, int32_t section) override;
  std::shared_ptr<platform::TableViewCell> tableViewCellForRowAtIndexPath(
      platform::TableView& table, const platform::IndexPath& indexPath) override;
  std::optional<platform::IndexPath> tableViewWillSelectRowAtIndexPath(
      platform::TableView& table, const platform::IndexPath& indexPath) override;
  void tableViewDidSelectRowAtIndexPath(platform::TableView& table,
                                        const platform::IndexPath& indexPath) override;

  // --- Icon fetches
  unsigned implementedOperations() const override {
    return kDidFinishInMainThread | kDidFailInMainThread;
  }
  void connectionDidFinishInMainThread(OmbrixURLConnection& connection) override;
  void connectionDidFailInMainThread(OmbrixURLConnection& connection) override;

 private:
  void detachRequests();
  void readSettings(const platform::Value& ctx);
  MenuIconEntry lookupIcon(const platform::String& reference, const platform::URL& baseURL);

  std::shared_ptr<OmbrixWebCache> cache_;
  platform::String menuId_;
  platform::Value configuration_;
  platform::Array items_;
  std::vector<MenuIconEntry> icons_, accessoryIcons_;
  std::optional<platform::Color> bgColor_, selectedColor_, borderColor_, textColor_,
      separatorColor_;
  platform::FontPtr font_;
  platform::Rect initFrame_;
  int32_t selectionStyle_ = 1, alignment_ = 0, selectionMode_ = 0;
  float separatorSize_ = 1, borderSize_ = 0.5f, radius_ = 0, textMinX_ = 0, textMaxX_ = 0,
        iconMaxX_ = 0;
  int32_t selectionAnimation_ = kAnimationDefault;
  std::weak_ptr<WidgetPage> webView_;
};

}  // namespace ombrix
