/*
 * Shows a page's JSON options as a sectioned table, in a popup or on a full screen, and lets the
 * user pick a day on a separate screen. A refresh splits the options into sections and asks the
 * cache for icons; those not at hand arrive later through the connection callbacks, which fill the
 * row's slot and reload the table. A tapped option travels from the table to the selector delegate
 * and, on the full screen, on to that screen's own delegate. The date screen keeps the chosen day
 * under a mutex and reports when Save is pressed.
 */
#include "web/widgets/OMXWebSelectorView.h"

#include <algorithm>

#include "core/Tracer.h"
#include "platform/foundation/ThreadChecker.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationBar.h"
#include "uikit/OmbrixStyle.h"
#include "uikit/OmbrixWidget.h"
#include "uikit/WidgetFunctions.h"
#include "web/OmbrixURLConnection.h"
#include "web/OmbrixWebCache.h"
#include "web/widgets/WidgetJson.h"

namespace ombrix {

using platform::IndexPath;
using platform::Rect;
using platform::String;
using platform::TableViewCellAccessoryType;
using platform::Value;

namespace {

// "selected" wins when present: 1 a check mark, anything else nothing; otherwise "accessory"
// 1 detail button, 2 disclosure indicator, 3 check mark.
TableViewCellAccessoryType selectorAccessory(const Value& option) {
  const Value& selected = widgetjson::entry(option, u"selected");
  // A present "selected" hides "accessory" even when it is 0: with selected 0 and accessory 2 the
  // row shows nothing, not the disclosure indicator.
  if (!selected.isAbsent())
    return OmbrixWidget::intConfig(option, u"selected", 0) == 1
               ? TableViewCellAccessoryType::Checkmark
               : TableViewCellAccessoryType::None;
  switch (OmbrixWidget::intConfig(option, u"accessory", 0)) {
    case 1:
      return TableViewCellAccessoryType::DetailDisclosureButton;
    case 2:
      return TableViewCellAccessoryType::DisclosureIndicator;
    case 3:
      return TableViewCellAccessoryType::Checkmark;
    default:
      return TableViewCellAccessoryType::None;
  }
}

}  // namespace

// --- The option list

OMXWebSelectorView::OMXWebSelectorView(const Rect& frame, platform::TableViewStyle style,
                                       std::shared_ptr<OmbrixWebCache> cache)
    : TableView(frame, style), cache_(std::move(cache)), ctx_(platform::Dictionary()) {
  setBackgroundColor(OmbrixStyle::sharedInstance().tableViewBackgroundColor());
  setSeparatorColor(platform::Color::white());
  setAutoresizingMask(platform::Autoresizing::FlexibleWidth |
                      platform::Autoresizing::FlexibleHeight);
  setDelegate(this);
  setDataSource(this);
}

OMXWebSelectorView::~OMXWebSelectorView() {
  // The base table's destructor runs after this one, when the methods here can no longer be
  // called, so it must not find this object as delegate or data source.
  setDelegate(nullptr);
  setDataSource(nullptr);
  detachRequests();
}

// Gives up the icon downloads still running. Empty slots belong to rows without an icon or with
// one already settled. Each request loses its delegate before it leaves the cache, so a late
// answer does not reach a view that is being refilled or destroyed.
void OMXWebSelectorView::detachRequests() {
  for (const auto& request : requests_) {
    if (!request) continue;
    request->setDelegate({});
    if (cache_) cache_->removeURLRequest(request);
  }
  requests_.clear();
}

// Rebuilds all rows from the page's JSON. icons_ and requests_ run in parallel, with one slot per
// option counted across the sections and none for separators. Options A, B, a separator titled X,
// then C give the sections {A, B} and {C}, the group title X, and the icon slots 0, 1 and 2.
void OMXWebSelectorView::refreshWithCtx(const Value& ctx, const platform::URL& baseURL) {
  OMBRIX_CHECK_MAIN_THREAD();
  options_.clear();
  icons_.clear();
  groupTitles_.clear();
  detachRequests();
  // Anything but an object becomes an empty one, so the lookups below find no title and no options
  // and the table ends up empty.
  ctx_ = ctx.isDictionary() ? ctx : Value(platform::Dictionary());
  title_ = widgetjson::textOrEmpty(ctx_, u"title");
  baseURL_ = baseURL;

  // Needs an owning shared_ptr, so a refresh cannot run from the constructor. The cache is handed
  // a weak reference, which by itself does not keep the view alive.
  std::weak_ptr<OmbrixURLConnectionDelegate> self =
      std::static_pointer_cast<OMXWebSelectorView>(shared_from_this());
  platform::Array section;
  size_t taken = 0;
  const Value& list = widgetjson::entry(ctx_, u"options");
  for (const Value& option : list.arrayValue()) {
    // Separators count towards the limit too. The old value is compared, so exactly kMaxEntries
    // entries get through and the next one stops the loop.
    if (taken++ == widgetjson::kMaxEntries) {
      OMX_LOG_WARN("selector: only the first %d of %d options are shown",
                   static_cast<int32_t>(widgetjson::kMaxEntries),
                   static_cast<int32_t>(list.count()));
      break;
    }
    const String* type = widgetjson::text(option, u"type");
    if (type && *type == u"separator") {
      // A section is closed even when it has no rows, as with a leading separator. That keeps
      // group title n - 1 in step with section n.
      options_.push_back(std::move(section));
      section.clear();
      groupTitles_.push_back(widgetjson::textOrEmpty(option, u"title"));
      continue;
    }
    // An entry that is no object is a row without text, so rows keep the page's numbering.
    section.push_back(option.isDictionary() ? option : Value(platform::Dictionary()));
    platform::ImagePtr icon;
    std::shared_ptr<OmbrixURLRequest> request;
    const String* reference = widgetjson::text(option, u"icon");
    if (reference && cache_) {
      // Data that is at hand is decoded now and needs no request. Otherwise the request, if the
      // cache made one, stays in the row's slot, where the connection callbacks look for it.
      if (std::optional<platform::Data> data =
              cache_->newDataFromURLString(*reference, baseURL, self, &request)) {
        icon = platform::Image::decode(*data);
        request = nullptr;
      }
    }
    if (request) cache_->insertURLRequest(request);
    // Both are pushed even when null; skipping one would shift the icons of all later rows.
    icons_.push_back(std::move(icon));
    requests_.push_back(std::move(request));
  }
  // No empty section is added after a closing separator. Its title stays in groupTitles_ but is
  // not asked for, as no section follows it.
  if (!section.empty()) options_.push_back(std::move(section));
  reloadData();
}

// Turns a section and row into the slot in icons_, and gives nothing for a path outside the
// options, so callers also use it as their range check. With sections of 2 and 1 rows, section 1
// row 0 is slot 0 + 2 = 2.
std::optional<size_t> OMXWebSelectorView::iconPosition(const IndexPath& indexPath) const {
  if (indexPath.section < 0 || indexPath.row < 0) return std::nullopt;
  const auto section = static_cast<size_t>(indexPath.section);
  if (section >= options_.size() || static_cast<size_t>(indexPath.row) >= options_[section].size())
    return std::nullopt;
  size_t position = static_cast<size_t>(indexPath.row);
  for (size_t s = 0; s < section; ++s) position += options_[s].size();
  return position;
}

int32_t OMXWebSelectorView::numberOfSectionsInTableView(platform::TableView&) {
  // At least one section is reported, so the title can still appear as a header when there are no
  // options.
  return std::max<int32_t>(1, static_cast<int32_t>(options_.size()));
}

int32_t OMXWebSelectorView::tableViewNumberOfRowsInSection(platform::TableView&, int32_t section) {
  if (section < 0 || static_cast<size_t>(section) >= options_.size()) return 0;
  return static_cast<int32_t>(options_[static_cast<size_t>(section)].size());
}

String OMXWebSelectorView::tableViewTitleForHeaderInSection(platform::TableView&, int32_t section) {
  if (section == 0) return title_;
  // Section n reads group title n - 1, so a section equal to the size is still valid: with one
  // group title, section 1 reads entry 0.
  if (section < 0 || static_cast<size_t>(section) > groupTitles_.size()) return {};
  return groupTitles_[static_cast<size_t>(section - 1)];
}

std::shared_ptr<platform::TableViewCell> OMXWebSelectorView::tableViewCellForRowAtIndexPath(
    platform::TableView& table, const IndexPath& indexPath) {
  auto cell = table.dequeueReusableCellWithIdentifier(u"Option");
  if (!cell) {
    cell =
        std::make_shared<platform::TableViewCell>(platform::TableViewCellStyle::Default, u"Option");
    cell->textLabel().setTextColor(platform::Color::white());
    cell->textLabel().setFont(OmbrixStyle::sharedInstance().tableCellFont());
    cell->textLabel().setBackgroundColor(platform::Color::clear());
    if (auto pattern = OmbrixWidget::imageFromResource(u"webselect_tablebg", true))
      cell->setBackgroundColor(platform::Color::pattern(pattern));
  }
  const std::optional<size_t> position = iconPosition(indexPath);
  if (!position) return cell;
  const Value& option =
      options_[static_cast<size_t>(indexPath.section)][static_cast<size_t>(indexPath.row)];
  // Text, accessory and icon are all set, even to nothing, because a reused cell still carries
  // those of its previous row.
  cell->textLabel().setText(widgetjson::textOrEmpty(option, u"text"));
  cell->setAccessoryType(selectorAccessory(option));
  cell->imageView().setImage(icons_[*position]);
  cell->setNeedsLayout();
  return cell;
}

void OMXWebSelectorView::tableViewDidSelectRowAtIndexPath(platform::TableView&,
                                                          const IndexPath& indexPath) {
  OMBRIX_CHECK_MAIN_THREAD();
  if (!iconPosition(indexPath) || !selectorDelegate_) return;
  // The index passed on counts within the section, not across the list: the first option after a
  // separator reports 0. The option itself tells such rows apart.
  selectorDelegate_->webSelectorViewOptionSelectedIndex(
      *this, options_[static_cast<size_t>(indexPath.section)][static_cast<size_t>(indexPath.row)],
      indexPath.row);
}

void OMXWebSelectorView::connectionDidFinishInMainThread(OmbrixURLConnection& connection) {
  OMBRIX_CHECK_MAIN_THREAD();
  auto it = std::find(requests_.begin(), requests_.end(), connection.ombrixRequest());
  // Rows without a pending icon hold null, so a null request would match one of them; the second
  // test rejects that. A request already detached or settled is not found and its answer is
  // dropped.
  if (it == requests_.end() || !*it) return;
  *it = nullptr;
  // The slot's position in requests_ is also the icon's position. Data that does not decode leaves
  // the row without an icon.
  icons_[static_cast<size_t>(it - requests_.begin())] = platform::Image::decode(connection.data());
  reloadData();
}

void OMXWebSelectorView::connectionDidFailInMainThread(OmbrixURLConnection& connection) {
  OMBRIX_CHECK_MAIN_THREAD();
  auto it = std::find(requests_.begin(), requests_.end(), connection.ombrixRequest());
  // The row's icon is already null, so clearing the slot is enough and no reload is needed.
  if (it != requests_.end() && *it) *it = nullptr;
}

// --- The popup

void OMXWebSelectorDialog::loadContentView() {
  selectorView_ = std::make_shared<OMXWebSelectorView>(contentView().bounds(),
                                                       platform::TableViewStyle::Grouped, cache_);
  contentView().addSubview(selectorView_);
}

void OMXWebSelectorDialog::refreshWithCtx(const Value& ctx, const platform::URL& baseURL) {
  OMBRIX_CHECK_MAIN_THREAD();
  setTitle(widgetjson::textOrEmpty(ctx, u"title"));
  // The list is made in loadContentView, which must have run before this.
  selectorView_->refreshWithCtx(ctx, baseURL);
  // Counts the raw entries, so separators are included, as are entries beyond the limit of the
  // list.
  const size_t count = widgetjson::entry(ctx, u"options").arrayValue().size();
  if (count >= kManyOptions) {
    // One extra row height is added to those of the entries: 9 entries ask for ten row heights,
    // unless kMaxHeight is less.
    setPreferredContentSize(
        {0, std::min(kRowHeight * static_cast<float>(count) + kRowHeight, kMaxHeight)});
  }
}

void OMXWebSelectorDialog::contentViewDidAppear() {
  selectorView_->flashScrollIndicators();
  OMXDialog::contentViewDidAppear();
}

// --- The full-screen list

PWebSelectController::PWebSelectController(std::shared_ptr<OmbrixWebCache> cache)
    : selectorView_(std::make_shared<OMXWebSelectorView>(Rect(), platform::TableViewStyle::Grouped,
                                                         std::move(cache))) {
  selectorView_->setSelectorDelegate(this);
}

PWebSelectController::~PWebSelectController() {
  // The list is shared and may outlive this controller, so it must not keep the pointer.
  selectorView_->setSelectorDelegate(nullptr);
}

void PWebSelectController::loadView() {
  auto root = std::make_shared<platform::View>(widgetGetMainFrame());
  root->setBackgroundColor(OmbrixStyle::sharedInstance().viewBackgroundColor());
  // The list was built with an empty frame and gets its real size here. It exists from
  // construction on, so options can be filled in before the view is loaded.
  selectorView_->setFrame(root->bounds());
  root->addSubview(selectorView_);
  setView(root);
}

void PWebSelectController::refreshOptionsWithCtx(const Value& ctx, const platform::URL& baseURL) {
  selectorView_->refreshWithCtx(ctx, baseURL);
}

void PWebSelectController::webSelectorViewOptionSelectedIndex(OMXWebSelectorView&,
                                                              const Value& option, int32_t) {
  if (optionSelectDelegate_) optionSelectDelegate_->optionSelected(option, *this);
}

// --- The date picker screen

PWebDatePickerController::PWebDatePickerController(int32_t year, int32_t month, int32_t day)
    : dateComponents_{year, month, day} {
  formatter_.setDateStyle(platform::DateFormatterStyle::Medium);
}

PWebDatePickerController::~PWebDatePickerController() {
  // There is no table if the view was never loaded.
  if (tableView_) {
    tableView_->setDataSource(nullptr);
    tableView_->setDelegate(nullptr);
  }
}

platform::DateComponents PWebDatePickerController::dateComponents() const {
  // The copy is made under the lock, so a reader on another thread cannot see the new year with
  // the old month or day.
  platform::MutexLock lock(componentsMutex_);
  return dateComponents_;
}

void PWebDatePickerController::setDateComponents(platform::DateComponents components) {
  platform::MutexLock lock(componentsMutex_);
  dateComponents_ = components;
}

void PWebDatePickerController::loadView() {
  auto root = std::make_shared<platform::View>(widgetGetMainFrame());
  root->setBackgroundColor(OmbrixStyle::sharedInstance().viewBackgroundColor());
  const platform::Size size = root->bounds().size;
  tableView_ = std::make_shared<platform::TableView>(
      Rect(0, kTableTop, size.width, size.height - kPickerHeight - kTableTop),
      platform::TableViewStyle::Grouped);
  tableView_->setBackgroundColor(OmbrixStyle::sharedInstance().tableViewBackgroundColor());
  tableView_->setDataSource(this);
  tableView_->setDelegate(this);
  root->addSubview(tableView_);

  // The table ends where the picker begins: kTableTop + (height - kPickerHeight - kTableTop) =
  // height - kPickerHeight, which leaves the picker exactly kPickerHeight.
  const float pickerTop = tableView_->frame().maxY();
  datePicker_ = std::make_shared<platform::DatePicker>(
      Rect(0, pickerTop, size.width, size.height - pickerTop));
  datePicker_->setDatePickerMode(platform::DatePickerMode::Date);
  const platform::Calendar calendar = platform::Calendar::current();
  datePicker_->setCalendar(calendar);
  // If the calendar cannot make a date of the stored day, the picker keeps its own initial date.
  if (std::optional<double> date = calendar.dateFromComponents(dateComponents()))
    datePicker_->setDate(*date);
  datePicker_->addTarget(
      this, [this](platform::Control&) { dateChanged(); }, platform::ControlEvents::ValueChanged);
  root->addSubview(datePicker_);

  navigationItem().setRightBarButtonItem(
      platform::BarButtonItem::create(u"Save", platform::BarButtonItemStyle::Done,
                                      [this](platform::BarButtonItem&) { saveItemAction(); }));
  setView(root);
}

void PWebDatePickerController::dateChanged() {
  OMBRIX_CHECK_MAIN_THREAD();
  if (!datePicker_) return;
  // The stored day follows the picker for readers of dateComponents; the reload then makes the row
  // fetch its text again from formattedDateString.
  setDateComponents(platform::Calendar::current().components(datePicker_->date()));
  tableView_->reloadData();
}

void PWebDatePickerController::saveItemAction() {
  OMBRIX_CHECK_MAIN_THREAD();
  // The delegate gets the controller, not a date, and reads the chosen day from it. Closing the
  // screen is not done here.
  if (datePickerDelegate_) datePickerDelegate_->dateSelected(*this);
}

String PWebDatePickerController::formattedDateString() const {
  // Once loaded, the picker's date counts. The fallback below builds its date in the formatter's
  // own time zone, since midnight of 5 May in a zone further east would print as 4 May.
  if (datePicker_) return formatter_.stringFromDate(datePicker_->date());
  // Before the screen is loaded: the stored day.
  const std::optional<double> date =
      platform::Calendar(formatter_.timeZone()).dateFromComponents(dateComponents());
  return date ? formatter_.stringFromDate(*date) : String();
}

int32_t PWebDatePickerController::tableViewNumberOfRowsInSection(platform::TableView&,
                                                                 int32_t section) {
  return section == 0 ? 1 : 0;
}

std::shared_ptr<platform::TableViewCell> PWebDatePickerController::tableViewCellForRowAtIndexPath(
    platform::TableView& table, const IndexPath&) {
  auto cell = table.dequeueReusableCellWithIdentifier(u"Date");
  if (!cell) {
    cell =
        std::make_shared<platform::TableViewCell>(platform::TableViewCellStyle::Default, u"Date");
    cell->textLabel().setTextAlignment(platform::TextAlignment::Center);
    cell->textLabel().setTextColor(OmbrixStyle::sharedInstance().labelTextColor());
    cell->textLabel().setFont(OmbrixStyle::sharedInstance().tableCellFont());
  }
  cell->textLabel().setText(formattedDateString());
  return cell;
}

String PWebDatePickerController::tableViewTitleForHeaderInSection(platform::TableView&,
                                                                  int32_t section) {
  return section == 0 ? title() : String();
}

std::optional<IndexPath> PWebDatePickerController::tableViewWillSelectRowAtIndexPath(
    platform::TableView&, const IndexPath&) {
  // Refuses the selection: the single row only displays the date, and changes come from the
  // picker.
  return std::nullopt;
}

}  // namespace ombrix
