/*
 * Builds a one-section menu table from a page's JSON and answers taps with a script call in the
 * page. refreshWithCtx drops pending fetches, reads the settings, copies the items and queues the
 * icon fetches; the table then asks for cells, which take their geometry and colours from the
 * menu. items_, icons_ and accessoryIcons_ run in parallel, one entry per row, and have to stay
 * that way. The selection lives in the items themselves, under "selected". A finished fetch finds
 * its entry by its request and reloads the table.
 */
#include "web/widgets/OmbrixWebMenuView.h"

#include <algorithm>
#include <cmath>

#include "core/Tracer.h"
#include "platform/foundation/Format.h"
#include "platform/foundation/ThreadChecker.h"
#include "platform/gfx/GraphicsContext.h"
#include "uikit/OmbrixStyle.h"
#include "uikit/OmbrixWidget.h"
#include "uikit/WidgetFunctions.h"
#include "web/OmbrixURLConnection.h"
#include "web/OmbrixWebCache.h"
#include "web/widgets/WidgetJson.h"
#include "web/widgets/WidgetPage.h"

namespace ombrix {

using platform::Color;
using platform::Rect;
using platform::String;
using platform::Value;

namespace {

const Value kMenuSelectedKey(u"selected");
const Value kMenuSelectableKey(u"selectable");

// Any value but 0 counts as selected here; selectedIndex() and selectedIndices() look for exactly
// 1.
bool menuItemSelected(const Value& item) {
  return OmbrixWidget::intConfig(item, u"selected", 0) != 0;
}

void setMenuItemInt(Value& item, const Value& key, int32_t value) {
  if (item.isDictionary()) item.mutableDictionary().set(key, Value(value));
}

// The cell casts this number to TableViewCellAccessoryType, so the values have to agree with that
// enum. A missing or unknown name gives 0, which the cell shows as no accessory.
int32_t menuAccessoryType(const String* text) {
  if (!text) return 0;
  if (*text == u"DisclosureIndicator") return 1;
  if (*text == u"DetailDisclosureButton") return 2;
  if (*text == u"Checkmark") return 3;
  return 0;
}

}  // namespace

// --- Row background

void CellSeparatorView::drawRect(platform::GraphicsContext& context, const Rect& /*rect*/) {
  // Half a point is taken off at the left and right because a stroke is centred on its path: the
  // default border of 0.5 then covers 0.25 to 0.75 points inside the edge, and widths up to 1 stay
  // within the view.
  const Rect r = bounds().insetBy(0.5f, 0);
  const float minX = r.minX(), maxX = r.maxX(), minY = r.minY(), maxY = r.maxY();
  const float rad = radius;
  const int32_t mask =
      cornerType == kCellCornerFirst  ? kRoundedCornerTopLeft | kRoundedCornerTopRight
      : cornerType == kCellCornerLast ? kRoundedCornerBottomLeft | kRoundedCornerBottomRight
                                      : 0;
  if (fillColor) {
    CGContextAddRoundedCorners(context, r, rad, mask);
    context.setFillColor(*fillColor);
    context.fillPath();
  }
  if (borderSize > 0) {
    if (borderColor) context.setStrokeColor(*borderColor);
    context.setLineWidth(borderSize);
    context.beginPath();
    // A row leaves out the edges it shares with its neighbours, so the outlines of all rows join
    // into one frame. The lines between rows come from the separator below.
    switch (cornerType) {
      case kCellCornerFirst:  // no bottom edge
        context.moveToPoint(minX, maxY);
        context.addLineToPoint(minX, minY + rad);
        context.addArcToPoint(minX, minY, minX + rad, minY, rad);
        context.addLineToPoint(maxX - rad, minY);
        context.addArcToPoint(maxX, minY, maxX, minY + rad, rad);
        context.addLineToPoint(maxX, maxY);
        break;
      case kCellCornerLast:  // no top edge
        context.moveToPoint(maxX, minY);
        context.addLineToPoint(maxX, maxY - rad);
        context.addArcToPoint(maxX, maxY, maxX - rad, maxY, rad);
        context.addLineToPoint(minX + rad, maxY);
        context.addArcToPoint(minX, maxY, minX, maxY - rad, rad);
        context.addLineToPoint(minX, minY);
        break;
      default:  // the sides only
        context.moveToPoint(minX, minY);
        context.addLineToPoint(minX, maxY);
        context.moveToPoint(maxX, minY);
        context.addLineToPoint(maxX, maxY);
        break;
    }
    context.strokePath();
  }
  if (separatorColor && separatorSize > 0) {
    // The stroke is centred on y: a separator of 1 covers 1.5 to 0.5 points above the lower edge.
    const float y = maxY - separatorSize;
    context.setStrokeColor(*separatorColor);
    context.setLineWidth(separatorSize);
    context.beginPath();
    context.moveToPoint(minX, y);
    context.addLineToPoint(maxX, y);
    context.strokePath();
  }
}

// --- Cell

OmbrixWebMenuCell::OmbrixWebMenuCell()
    : TableViewCell(platform::TableViewCellStyle::Default, u"menu") {}

// Runs at the cell's first refresh, not in its constructor, because it needs the row height. The
// button is not put into the cell here; a refresh makes it the accessory view when there is an
// image for it.
void OmbrixWebMenuCell::initViews(float height) {
  background_ = std::make_shared<CellSeparatorView>();
  background_->setBackgroundColor(Color::clear());
  setBackgroundView(background_);
  label_ = std::make_shared<platform::Label>();
  label_->setBackgroundColor(Color::clear());
  contentView().addSubview(label_);
  icon_ = std::make_shared<platform::ImageView>();
  icon_->setBackgroundColor(Color::clear());
  contentView().addSubview(icon_);
  accessoryButton_ = platform::Button::create();
  accessoryButton_->setBackgroundColor(Color::clear());
  accessoryButton_->setFrame(Rect(0, 0, height - 4, height - 4));
  viewsMade_ = true;
}

void OmbrixWebMenuCell::refreshWithCtx(const Value& item, const MenuIconEntry& icon,
                                       const MenuIconEntry& accessory, OmbrixWebMenuView& menu,
                                       float /*width: the spans come from the menu*/, float height,
                                       int32_t row) {
  if (!viewsMade_) initViews(height);
  // The menu's geometry and text colour are applied on every refresh, so a cell reused after
  // the page changed them shows the new ones.
  label_->setFrame(Rect(menu.textMinX(), 0, menu.textMaxX() - menu.textMinX(), height - 1));
  if (menu.textColor()) label_->setTextColor(*menu.textColor());
  const Rect iconArea(0, 0, menu.iconMaxX(), height - 1);
  icon_->setFrame(iconArea);
  accessoryButton_->setFrame(Rect(0, 0, height - 4, height - 4));

  setSelectionStyle(static_cast<platform::TableViewCellSelectionStyle>(menu.selectionStyle()));
  label_->setFont(menu.font());
  label_->setTextAlignment(static_cast<platform::TextAlignment>(menu.alignment()));

  // A reused cell may still carry the accessory of another row, so both kinds are cleared before
  // one is chosen.
  setAccessoryView(nullptr);
  setAccessoryType(platform::TableViewCellAccessoryType::None);
  // An image comes first. An entry that still holds a request shows nothing, and one without a
  // request falls back to the built-in type.
  if (accessory.image) {
    accessoryButton_->setImage(accessory.image);
    setAccessoryView(accessoryButton_);
  } else if (!accessory.request && accessory.accessoryType != 0) {
    setAccessoryType(static_cast<platform::TableViewCellAccessoryType>(accessory.accessoryType));
  }

  if (icon.image) {
    icon_->setImage(icon.image);
    const platform::Size imageSize = icon.image->size();
    // An icon lower than iconMaxX keeps its size; others are fitted to a square of height - 1,
    // whatever their proportions. With iconMaxX 43 and rows of 44, a 30 x 30 icon stays as it is
    // and is placed at x = 21.5 - 15 = 6.5, while a 60 x 80 one becomes 43 x 43.
    const platform::Size shown =
        imageSize.height < menu.iconMaxX() ? imageSize : platform::Size{height - 1, height - 1};
    icon_->setFrame(Rect(iconArea.midX() - shown.width / 2, iconArea.midY() - shown.height / 2,
                         shown.width, shown.height));
  } else {
    icon_->setImage(nullptr);
  }

  CellSeparatorView& background = *background_;
  background.radius = menu.radius();
  background.borderColor = menu.borderColor();
  background.borderSize = menu.borderSize();
  // The item's own colour goes before the menu's, in both states.
  if (menuItemSelected(item))
    background.fillColor = OmbrixWidget::colorConfig(item, u"selectedColor", menu.selectedColor());
  else
    background.fillColor = OmbrixWidget::colorConfig(item, u"backgroundColor", menu.bgColor());
  const auto rows = static_cast<int32_t>(menu.items().size());
  // Tested before the first row, so the row of a one-item menu gets the last row's look: rounded
  // at the bottom and without a separator.
  if (row == rows - 1) {
    background.separatorSize = 0;
    background.cornerType = kCellCornerLast;
  } else if (row == 0) {
    background.separatorSize = menu.cellSeparatorSize();
    background.cornerType = kCellCornerFirst;
  } else {
    background.separatorSize = menu.cellSeparatorSize();
    background.cornerType = kCellCornerNone;
  }
  background.separatorColor = menu.cellSeparatorColor();
  background.setNeedsDisplay();
  label_->setText(widgetjson::textOrEmpty(item, u"text"));
}

// --- Menu

OmbrixWebMenuView::OmbrixWebMenuView(const Rect& frame, std::shared_ptr<OmbrixWebCache> cache)
    : TableView(frame, platform::TableViewStyle::Plain),
      cache_(std::move(cache)),
      configuration_(platform::Dictionary()),
      font_(OmbrixStyle::sharedInstance().font(kFontStyleId)),
      initFrame_(frame) {
  setDataSource(this);
  setDelegate(this);
}

// The menu is its own data source and delegate, so both pointers are cleared while it is still
// whole, before the base class is torn down.
OmbrixWebMenuView::~OmbrixWebMenuView() {
  setDataSource(nullptr);
  setDelegate(nullptr);
  detachRequests();
}

// Leaves both icon lists empty. Cells index them by the same row as items_, so a caller that keeps
// using the table has to empty items_ too, as refreshWithCtx does.
void OmbrixWebMenuView::detachRequests() {
  // Holds the requests apart from the entries, so the loop below walks neither icon list while it
  // calls the cache.
  std::vector<std::shared_ptr<OmbrixURLRequest>> pending;
  for (auto* list : {&icons_, &accessoryIcons_})
    for (const MenuIconEntry& entry : *list)
      if (entry.request) pending.push_back(entry.request);
  for (const auto& request : pending) {
    // Done before the removal, so nothing the removal sets off can reach this menu through the
    // request.
    request->setDelegate({});
    if (cache_) cache_->removeURLRequest(request);
  }
  icons_.clear();
  accessoryIcons_.clear();
}

void OmbrixWebMenuView::readSettings(const Value& ctx) {
  // The order matters: the text and icon spans default to the row height in force before
  // this refresh, which is read last.
  separatorSize_ = OmbrixWidget::floatConfig(ctx, u"separatorSize", 1.0f);
  selectionMode_ = OmbrixWidget::intConfig(ctx, u"selectionMode", 0);
  const String* style = widgetjson::text(ctx, u"selectionStyle");
  // None gives 0, Gray 2, anything else or nothing 1; the cell casts the number to
  // TableViewCellSelectionStyle.
  selectionStyle_ = style && *style == u"None" ? 0 : style && *style == u"Gray" ? 2 : 1;
  const String* fontName = widgetjson::text(ctx, u"fontName");
  const int32_t fontSize = OmbrixWidget::intConfig(ctx, u"fontSize", 0);
  // Needs both a name and a positive size; otherwise the font stays as it was, even one set by an
  // earlier refresh.
  if (fontName && fontSize > 0) {
    font_ = platform::Font::fontWithName(*fontName, static_cast<float>(fontSize));
    if (!font_) font_ = OmbrixStyle::sharedInstance().font(kFontStyleId);
  }
  const String* animation = widgetjson::text(ctx, u"selectionAnimation");
  selectionAnimation_ = animation && *animation == u"None"    ? kAnimationNone
                        : animation && *animation == u"Stick" ? kAnimationStick
                                                              : kAnimationDefault;
  const String* align = widgetjson::text(ctx, u"alignment");
  // Center gives 1, Right 2, anything else or nothing 0; the cell casts the number to
  // TextAlignment.
  alignment_ = align && *align == u"Center" ? 1 : align && *align == u"Right" ? 2 : 0;
  radius_ = OmbrixWidget::floatConfig(ctx, u"radius", 0);
  borderSize_ = OmbrixWidget::floatConfig(ctx, u"borderSize", 0.5f);
  // If the rows were 44 high until now and the page asks for 60, this default and that of iconMaxX
  // are 43, not 59.
  textMinX_ = OmbrixWidget::floatConfig(ctx, u"textMinX", rowHeight() - 1);
  textMaxX_ = OmbrixWidget::floatConfig(ctx, u"textMaxX", frame().size.width);
  iconMaxX_ = OmbrixWidget::floatConfig(ctx, u"iconMaxX", rowHeight() - 1);
  setBackgroundColor(Color::clear());
  bgColor_ = OmbrixWidget::colorConfig(ctx, u"backgroundColor", Color::white());
  selectedColor_ = OmbrixWidget::colorConfig(ctx, u"selectedColor", Color::greyColor());
  separatorColor_ = OmbrixWidget::colorConfig(ctx, u"separatorColor", Color::greyColor());
  borderColor_ = OmbrixWidget::colorConfig(ctx, u"borderColor", Color::greyColor());
  textColor_ = OmbrixWidget::colorConfig(ctx, u"textColor", Color::black());
  // The range tests below are written as negations so that a NaN, for which both comparisons are
  // false, is replaced as well.
  float height = OmbrixWidget::floatConfig(ctx, u"rowHeight", kDefaultRowHeight);
  // A row of no height (or of a height no screen has) is the page's mistake: the default.
  if (!(height > 0) || !(height <= kMaxRowHeight)) {
    OMX_LOG_WARN("web menu: row height %f replaced by %f", static_cast<double>(height),
                 static_cast<double>(kDefaultRowHeight));
    height = kDefaultRowHeight;
  }
  setRowHeight(height);
}

// Ends in one of three ways: data at hand is decoded at once, data still to be fetched leaves a
// request in the entry, and otherwise the entry stays empty. The request is not queued here; the
// caller does that.
MenuIconEntry OmbrixWebMenuView::lookupIcon(const String& reference, const platform::URL& baseURL) {
  MenuIconEntry entry;
  if (reference.empty() || !cache_) return entry;
  // Weak, so that this reference doesn't keep the menu alive during a fetch. shared_from_this()
  // needs a menu already owned by a shared_ptr, so this can't run from the constructor.
  std::weak_ptr<OmbrixURLConnectionDelegate> self =
      std::static_pointer_cast<OmbrixWebMenuView>(shared_from_this());
  std::shared_ptr<OmbrixURLRequest> request;
  if (std::optional<platform::Data> data =
          cache_->newDataFromURLString(reference, baseURL, self, &request)) {
    entry.image = platform::Image::decode(*data);
  } else if (request) {
    request->setConnectionType(kConnectionTcp);
    entry.request = std::move(request);
  }
  return entry;
}

void OmbrixWebMenuView::refreshWithCtx(const Value& ctx, const platform::URL& baseURL) {
  OMBRIX_CHECK_MAIN_THREAD();
  // pack() may have shortened the frame. It is restored first because the default of textMaxX and
  // the scroll test below read its size.
  setFrame(initFrame_);
  configuration_ = Value(platform::Dictionary());
  items_.clear();
  detachRequests();
  // Anything but a dictionary leaves the empty one in place, and the settings and items are then
  // read from that.
  if (ctx.isDictionary()) configuration_ = ctx;
  setSeparatorStyle(platform::TableViewCellSeparatorStyle::None);
  readSettings(configuration_);

  const Value& list = widgetjson::entry(configuration_, u"items");
  for (const Value& item : list.arrayValue()) {
    // Tested before an item is added, so a list of exactly kMaxEntries items gives no warning.
    if (items_.size() == widgetjson::kMaxEntries) {
      OMX_LOG_WARN("web menu: only the first %d of %d items are shown",
                   static_cast<int32_t>(widgetjson::kMaxEntries),
                   static_cast<int32_t>(list.count()));
      break;
    }
    // An entry that is no object still takes its row, so rows keep the page's numbering.
    items_.push_back(item.isDictionary() ? item : Value(platform::Dictionary()));
  }
  // 0 turns scrolling off, 1 turns it on, and any other value decides by the content: five rows of
  // 44 are 220 points, which scroll in a frame of 200 but not in one of 220. The height is cut to
  // whole points, so an overflow of less than one point over a whole-point frame doesn't count.
  const int32_t scrollable = OmbrixWidget::intConfig(configuration_, u"scrollable", 2);
  const auto rowsHeight = static_cast<int64_t>(rowHeight() * static_cast<float>(items_.size()));
  setScrollEnabled(scrollable == 0   ? false
                   : scrollable == 1 ? true
                                     : static_cast<float>(rowsHeight) > frame().size.height);

  std::vector<std::shared_ptr<OmbrixURLRequest>> iconRequests, accessoryRequests;
  // Each pass adds one entry to both icon lists, even for an item without icons, so that one row
  // number fits all three lists.
  for (Value& item : items_) {
    icons_.push_back(lookupIcon(widgetjson::textOrEmpty(item, u"icon"), baseURL));
    if (icons_.back().request) iconRequests.push_back(icons_.back().request);
    const String accessoryIcon = widgetjson::textOrEmpty(item, u"accessoryIcon");
    if (!accessoryIcon.empty()) {
      accessoryIcons_.push_back(lookupIcon(accessoryIcon, baseURL));
      if (accessoryIcons_.back().request)
        accessoryRequests.push_back(accessoryIcons_.back().request);
    } else {
      MenuIconEntry entry;
      entry.accessoryType = menuAccessoryType(widgetjson::text(item, u"accessory"));
      accessoryIcons_.push_back(entry);
    }
    // A missing value is written out as 1; one given by the page, 0 included, stays.
    if (!item.dictionary().contains(kMenuSelectableKey))
      setMenuItemInt(item, kMenuSelectableKey, 1);
  }
  // Inserted at the head in this order, so icons load before accessory icons.
  if (cache_) {
    // Queued after the loop, when each request already sits in its entry, which is where a
    // finished fetch looks for it.
    cache_->insertURLRequests(accessoryRequests);
    cache_->insertURLRequests(iconRequests);
  }
  reloadData();
  setContentOffset(platform::Point{0, 0}, true);
}

// Shrinks the frame but doesn't enlarge it: with rows of 44 in a frame of 200, three items make it
// 132 high and ten leave it at 200. It belongs after refreshWithCtx, which puts the first frame
// back and fills the items.
void OmbrixWebMenuView::pack() {
  OMBRIX_CHECK_MAIN_THREAD();
  const float rows = rowHeight() * static_cast<float>(items_.size());
  if (rows < frame().size.height) {
    Rect packed = frame();
    packed.size.height = rows;
    setFrame(packed);
  }
}

// The topmost row when several are selected, -1 when none is.
int32_t OmbrixWebMenuView::selectedIndex() const {
  for (size_t i = 0; i < items_.size(); ++i)
    if (OmbrixWidget::intConfig(items_[i], u"selected", 0) == 1) return static_cast<int32_t>(i);
  return -1;
}

std::vector<int32_t> OmbrixWebMenuView::selectedIndices() const {
  std::vector<int32_t> rows;
  for (size_t i = 0; i < items_.size(); ++i)
    if (OmbrixWidget::intConfig(items_[i], u"selected", 0) == 1)
      rows.push_back(static_cast<int32_t>(i));
  return rows;
}

// Changes the items alone. Cells on screen keep their colours until they are refreshed, as there
// is no reload here.
void OmbrixWebMenuView::clearSelection() {
  for (Value& item : items_) setMenuItemInt(item, kMenuSelectedKey, 0);
}

int32_t OmbrixWebMenuView::tableViewNumberOfRowsInSection(platform::TableView&, int32_t section) {
  return section == 0 ? static_cast<int32_t>(items_.size()) : 0;
}

std::shared_ptr<platform::TableViewCell> OmbrixWebMenuView::tableViewCellForRowAtIndexPath(
    platform::TableView& table, const platform::IndexPath& indexPath) {
  // The cast gives null for an empty reuse queue as well as for a cell of another class; a new
  // cell is made in both cases.
  auto cell = std::dynamic_pointer_cast<OmbrixWebMenuCell>(
      table.dequeueReusableCellWithIdentifier(u"menu"));
  if (!cell) cell = std::make_shared<OmbrixWebMenuCell>();
  // A negative row turns into a huge number here, so the one comparison below covers both ends of
  // the range.
  const auto row = static_cast<size_t>(indexPath.row);
  if (row < items_.size())
    cell->refreshWithCtx(items_[row], icons_[row], accessoryIcons_[row], *this, frame().size.width,
                         rowHeight(), indexPath.row);
  return cell;
}

std::optional<platform::IndexPath> OmbrixWebMenuView::tableViewWillSelectRowAtIndexPath(
    platform::TableView&, const platform::IndexPath& indexPath) {
  // Returning no path refuses the selection; that happens for rows outside the items and for those
  // with "selectable" 0.
  const auto row = static_cast<size_t>(indexPath.row);
  if (row >= items_.size() || OmbrixWidget::intConfig(items_[row], u"selectable", 1) == 0)
    return std::nullopt;
  return indexPath;
}

void OmbrixWebMenuView::tableViewDidSelectRowAtIndexPath(platform::TableView& table,
                                                         const platform::IndexPath& indexPath) {
  OMBRIX_CHECK_MAIN_THREAD();
  const auto row = static_cast<size_t>(indexPath.row);
  if (row >= items_.size()) return;
  // Bit 1 of the mode lets other rows stay selected, and bit 2 lets a second tap clear a row. So 0
  // keeps one row selected, 1 adds rows, 2 allows one row or none, and 3 makes each row a switch
  // of its own.
  if (!(selectionMode_ & 1))
    for (size_t i = 0; i < items_.size(); ++i)
      if (i != row) setMenuItemInt(items_[i], kMenuSelectedKey, 0);
  Value& item = items_[row];
  const bool wasSelected = menuItemSelected(item);
  setMenuItemInt(item, kMenuSelectedKey, (selectionMode_ & 2) && wasSelected ? 0 : 1);

  // The selection is stored before the script is started, and it changes even when the page is
  // gone. item refers into items_, which a refresh empties, so it isn't used after the script
  // call.
  if (auto page = webView_.lock()) {
    const String action = widgetjson::textOrEmpty(item, u"action");
    // The item's own script replaces the standard call. For menu id "m" and row 2 that call is
    // menutapped('m', 2); the id is escaped because it stands inside a quoted string.
    page->evaluateScript(!action.empty()
                             ? action
                             : platform::format(u"menutapped('%@', %d)",
                                                OmbrixWidget::newEscapedStringForJS(menuId_),
                                                indexPath.row));
  }
  if (auto cell = table.cellForRowAtIndexPath(indexPath)) cell->setSelected(true, true);
  // Stick leaves the row highlighted and skips the reload. The other two modes drop the highlight
  // and reload, so the cells take their fill from the new "selected" values.
  if (selectionAnimation_ != kAnimationStick) {
    table.deselectRowAtIndexPath(indexPath, false);
    table.reloadData();
  }
}

void OmbrixWebMenuView::connectionDidFinishInMainThread(OmbrixURLConnection& connection) {
  OMBRIX_CHECK_MAIN_THREAD();
  for (auto* list : {&icons_, &accessoryIcons_}) {
    for (MenuIconEntry& entry : *list) {
      // The null test keeps an entry without a request from matching a connection that has none
      // either.
      if (!entry.request || entry.request != connection.ombrixRequest()) continue;
      // Replacing the whole entry also drops its request, which lets the cell show the image and
      // keeps detachRequests from handing a finished request to the cache.
      entry = MenuIconEntry{platform::Image::decode(connection.data()), nullptr, 0};
      reloadData();
      return;
    }
  }
}

void OmbrixWebMenuView::connectionDidFailInMainThread(OmbrixURLConnection& connection) {
  OMBRIX_CHECK_MAIN_THREAD();
  // A failed accessory icon keeps its entry and shows as no accessory.
  for (MenuIconEntry& entry : icons_) {
    if (entry.request && entry.request == connection.ombrixRequest()) {
      // Emptied in place, not erased, so the rows after it keep their icons.
      entry = MenuIconEntry{};
      reloadData();
      return;
    }
  }
}

}  // namespace ombrix
