/*
 * Builds the board's view tree and serves its table as data source and delegate. generate() reads
 * the cached score info once to settle the number of score columns, the time column and which
 * filter combos exist; the header, the best-score strip, the rows and the filter description all
 * follow from these. Row texts come from the owning panel, whose row count also says whether a
 * "Show Next" row is needed. Selecting a row either asks the panel for more or opens a detail
 * controller, with a counter blocking further taps while the page slides in. generate() has to run
 * before the other methods, since they use its views unchecked.
 */
#include "VazavuDeruded/HighScores/HighScoreView.h"

#include <algorithm>
#include <string>

#include "VazavuDeruded/Core/RUVShadow.h"
#include "VazavuDeruded/GenericViews/customUI/PanelLabel.h"
#include "VazavuDeruded/HighScores/HighScoreFilterPanel.h"
#include "VazavuDeruded/Models/RUVModelController.h"
#include "VazavuDeruded/Skins/RUVSettings.h"
#include "VazavuDeruded/Utility/GlobalUtil/RUVLog.h"
#include "VazavuDeruded/Utility/GlobalUtil/RUVUtil.h"
#include "VazavuDeruded/WebService/RUVServiceNotificationNames.h"
#include "VazavuDeruded/WebService/RUVWebServiceInterface.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Value.h"
#include "platform/foundation/WeakFactory.h"
#include "platform/ui/TableViewCell.h"

namespace ombrix {

namespace {

using platform::ControlEvents;
using platform::Rect;
using platform::String;

// Gives callers a record even when the cache holds none: a default one, so they need no null
// check. Otherwise the reference points into the cache's own object, so use it at once and do not
// keep it.
const RUVscoresAndFilterInfoReturn& scoreInfo() {
  static const RUVscoresAndFilterInfoReturn kNone;
  const auto& info = RUVModelController::sharedInstance().getRUVscoresAndFilterInfoReturn();
  return info ? *info : kNone;
}

// A value that is not a string, a number for instance, counts as no text here and is not
// converted. For a score name that means the column is treated as unnamed.
HighScoreText infoText(const platform::Value& value) {
  if (value.isString()) return value.string();
  return std::nullopt;
}

// The detail page tests the same two spellings; keep them alike, or a column would be a time in
// the table and a number in the detail.
bool isTimeCaption(const HighScoreText& caption) {
  return caption && (*caption == u"Time" || *caption == u"time");
}

// A missing image counts as zero-sized, so layout sums go on without a null check.
platform::Size imageSize(const platform::ImagePtr& image) {
  return image ? image->size() : platform::Size{0, 0};
}

String numberText(int32_t number) {
  return platform::fromUtf8(std::to_string(number));
}

}  // namespace

// The table and the alert hold plain pointers to this object, and both are shared and may outlive
// it. Clearing them keeps a late callback from reaching a destroyed view.
HighScoreView::~HighScoreView() {
  RUVLog::logWithLevel(4, "HighScoreView Dealloc Called");
  RemoveImageNotifications();
  if (alert_) alert_->setDelegate(nullptr);
  if (table_) {
    table_->setDataSource(nullptr);
    table_->setDelegate(nullptr);
  }
}

// The order of the steps matters. mainView_ comes before the dialog and the menu, which take their
// size from it. The dialog comes before the lower bar, whose description text reads the combos.
// The column count is settled before the best-score strip is filled.
std::shared_ptr<platform::View> HighScoreView::generate() {
  rowAlreadyselected_ = 0;
  progressView_ = std::make_shared<platform::View>(Rect{0, 0, 320, 480});
  progressIndicator_ = std::make_shared<platform::ActivityIndicatorView>(
      platform::ActivityIndicatorViewStyle::White);
  progressIndicator_->setFrame(Rect{0, 240, 40, 40});
  progressView_->addSubview(progressIndicator_);
  myImageView_ = std::make_shared<platform::View>(Rect{60, 50, 210, 250});
  mainView_ = std::make_shared<platform::View>(Rect{0, 0, 320, 480});
  generateGameTypeView();
  generateDurationTypeView();
  mainView_->setUserInteractionEnabled(true);
  const RUVscoresAndFilterInfoReturn& info = scoreInfo();
  auto owner = panel();

  navBarView_ = RURIDAvirureverAvoZizu::initWithTitle(u"High Scores", 0);
  if (!owner || !owner->isBackButton()) navBarView_->setNavBarLeftBtnWithTitle(u" Back ");
  navBarView_->setNavBarRightBtnWithTitle(u"   Today    ");
  navBarView_->addRightButtonTarget(
      this,
      platform::whileAlive(this, [this](platform::BarButtonItem&) { navBarRightBtnAction(); }), 64);
  // y is the running top edge of the next strip. The 1 taken off makes that strip overlap the
  // navigation bar by a point, which leaves no gap.
  float y = navBarView_->frame().origin.y + navBarView_->frame().size.height - 1;

  // Lower bar: "Game Type" and the description of the chosen filters.
  lowerBar_ = std::make_shared<platform::ImageView>(Rect{0, y, 320, 30});
  lowerBar_->setImage(RUVSettings::getLowerBar());
  lowerBar_->setBackgroundColor(RUVUtil::getUserDefinedColor());
  lowerBar_->setUserInteractionEnabled(true);
  // With no values for the first filter the bar shrinks to zero height and turns transparent, but
  // it is still built: the button and description inside it are used later without null checks.
  if (info.filterValues[0].empty()) {
    Rect f = lowerBar_->frame();
    f.size.height = 0;
    lowerBar_->setFrame(f);
    lowerBar_->setAlpha(0);
  }
  gameTypeBtn_ = std::make_shared<RUVGenericButtons>(Rect{3, 1.5f, 75, 22});
  gameTypeBtn_->setStandardTintColorWithTitle(u"Game Type", *lowerBar_);
  gameTypeBtn_->addTarget(
      this, platform::whileAlive(this, [this](platform::Control&) { gameTypeBtnAction(); }),
      ControlEvents::TouchUpInside);
  lowerBar_->addSubview(gameTypeBtn_);
  // Read after the possible collapse, so it is 30 or 0, and at 0 everything below moves up. While
  // the button keeps its 75 points, the scroll view starts at 80 and is 320 - 75 - 10 = 235 wide.
  const float barHeight = lowerBar_->frame().size.height;
  filtersInfoScrollView_ = std::make_shared<platform::ScrollView>(Rect{
      gameTypeBtn_->frame().size.width + 5, 0, mainView_->frame().size.width - 75 - 10, barHeight});
  filtersInfoScrollView_->setBounces(true);
  auto descHolder = std::make_shared<platform::View>(
      Rect{0, 0, filtersInfoScrollView_->frame().size.width + 10, barHeight});
  filtersDesc_ = PanelLabel::initAutoFitLabelWithText(getFilterInfoStr(), 4, 6);
  descHolder->addSubview(filtersDesc_);
  filtersInfoScrollView_->addSubview(descHolder);
  // The 20 extra points let the end of a long description scroll clear of the edge.
  // gameTypeOkBtnAction repeats this sum when the text changes.
  filtersInfoScrollView_->setContentSize(
      {filtersDesc_->getWidth() + 20, filtersDesc_->frame().size.height});
  lowerBar_->addSubview(filtersInfoScrollView_);
  y += barHeight;

  // Column header.
  auto header = RUVUtil::getCenteredImageViewWithImg(RUVSettings::getHighScoreTableHeaderImg(),
                                                     *mainView_, int32_t(y));
  const HighScoreText name1 = infoText(info.ScoreName[0]), name2 = infoText(info.ScoreName[1]),
                      name3 = infoText(info.ScoreName[2]);
  // The column number counts from 1, and 0 means that no column is a time. The first match wins:
  // "Score", "Time" and no third name give 2.
  timeColNo_ = isTimeCaption(name1) ? 1 : isTimeCaption(name2) ? 2 : isTimeCaption(name3) ? 3 : 0;
  auto player = PanelLabel::initHeaderLabel(u"Player", 8, 2);
  header->addSubview(player);
  const float playerWidth = player->getWidth();
  float x = 8 + playerWidth + 56;
  const auto caption = [&](const HighScoreText& text, float at) {
    // A caption is the name as it is: none makes an empty label.
    auto label = PanelLabel::initHeaderLabel(text.value_or(String()), int32_t(at), 2);
    header->addSubview(label);
    return label->getWidth();
  };
  // The highest named column decides the count, so with names 1 and 3 alone there are three
  // columns and the second caption is blank. Without names 2 and 3 there is one column, even if
  // the first has no name either. Fewer columns start further right: with a "Player" label 60 wide
  // the first caption is at 147 for three columns, 199 for two and 274 for one.
  if (name3) {
    availableScores_ = 3;
    x += 23;
    x += caption(name1, x) + 6;
    x += caption(name2, x) + 6;
    caption(name3, x);
  } else if (name2) {
    availableScores_ = 2;
    x += playerWidth + 15;
    x += caption(name1, x) + 15;
    caption(name2, x);
  } else {
    availableScores_ = 1;
    x += 2 * (playerWidth + 15);
    caption(name1, x);
  }
  // Rounds down to a whole point, after pulling the next strip 3 points up under the header.
  y = float(int32_t(y + header->frame().size.height - 3));

  userBestscoreView_ =
      std::make_shared<platform::ImageView>(Rect{0, y, mainView_->frame().size.width, 44});
  userBestscoreView_->setImage(RUVSettings::getBestScoreBck());
  userBestscoreView_->setBackgroundColor(
      platform::Color::rgb(230.0f / 255, 228.0f / 255, 180.0f / 255, 1));
  // Needs both userBestscoreView_, which receives the labels, and availableScores_, which sets how
  // many there are.
  initUserBestScoreView();
  y += 44;

  float tableHeight = 340;
  // The table grows by the height of the tab bar image when the filter bar is collapsed; a missing
  // image adds nothing.
  if (info.filterValues[0].empty()) tableHeight += imageSize(RUVSettings::getTabBarImg()).height;
  table_ =
      std::make_shared<platform::TableView>(Rect{0, y, mainView_->frame().size.width, tableHeight});
  table_->setDataSource(this);
  table_->setDelegate(this);
  table_->setSeparatorColor(platform::Color::grey(139.0f / 255, 1));

  // The order of adding is the stacking order: the dimming sheet covers the table, the game-type
  // dialog lies above the sheet, and the period menu lies on top of both.
  mainView_->addSubview(navBarView_);
  mainView_->addSubview(lowerBar_);
  mainView_->addSubview(header);
  mainView_->addSubview(userBestscoreView_);
  mainView_->addSubview(table_);
  mainView_->addSubview(disableView_);
  mainView_->addSubview(gameTypeView_);
  mainView_->addSubview(durationTypeView_);
  return mainView_;
}

// Lays out blank labels under the tags the table rows use too: 3 for the name, 4 to 6 for the
// scores. The tags are how a label can be found again to set its text. With a name label 100 wide,
// x is 102 and a single score starts at 222.
void HighScoreView::initUserBestScoreView() {
  rowAlreadyselected_ = 0;
  auto name = PanelLabel::initNameLabel(u" ", 1, 10);
  name->setTag(3);
  userBestscoreView_->addSubview(name);
  const float x = 1 + name->getWidth() + 1;
  const auto score = [&](int32_t tag, float at) {
    auto label = PanelLabel::initScoreLabel(u" ", int32_t(at), 10);
    label->setTag(tag);
    userBestscoreView_->addSubview(label);
    return label->getWidth();
  };
  if (availableScores_ == 1) {
    score(4, x + 120);
  } else if (availableScores_ == 2) {
    const float second = x + 48;
    // The inner call runs first: it adds label 4 and returns its width, which then places label 5
    // behind it with an 11-point gap.
    score(5, second + score(4, second) + 1 + 10);
  } else if (availableScores_ == 3) {
    const float second = x + score(4, x) + 1;
    score(6, second + score(5, second) + 1);
  }
}

// Makes the dimming sheet as well as the period menu. All of it starts at alpha 0: the menu is
// shown by navBarRightBtnAction, the sheet by toggleGameTypeView.
void HighScoreView::generateDurationTypeView() {
  disableView_ = std::make_shared<platform::View>(mainView_->frame());
  disableView_->setBackgroundColor(platform::Color::black());
  disableView_->setAlpha(0);
  durationTypeView_ = std::make_shared<platform::ImageView>(Rect{180, 40, 120, 70});
  durationTypeView_->setImage(RUVSettings::getBackPanelImage280_300());
  durationTypeView_->setBackgroundColor(platform::Color::lightGrey());
  durationTypeView_->setAlpha(0);
  durationTypeView_->setUserInteractionEnabled(true);
  const auto tick = [](const String& title, int32_t y) {
    auto button = RUVGenericButtons::initMenuTickButtonAtX(2, y);
    button->setBtnTitle(title);
    button->setBackgroundColor(RUVUtil::getUserDefinedColor());
    return button;
  };
  todayButton_ = tick(u"Today", 2);
  const int32_t height = int32_t(todayButton_->frame().size.height);
  // Buttons are stacked with 2 points between them. At a height of 30 they start at 2, 34 and 66,
  // the last ends at 96, and the menu is (30 + 3) * 3 = 99 high.
  thisButton_ = tick(u"This Week", 2 + height + 2);
  lastButton_ = tick(u"All Time", 2 + height + 2 + height + 2);
  const float width = todayButton_->frame().size.width;
  // Replaces the provisional frame now that the button size is known. A 120-point button gives a
  // menu 124 wide at x = 196, flush with the right edge of the 320-point view.
  durationTypeView_->setFrame(
      Rect{mainView_->frame().size.width - width - 4, 40, width + 4, (float(height) + 3) * 3});
  durationTypeView_->addSubview(todayButton_);
  durationTypeView_->addSubview(thisButton_);
  durationTypeView_->addSubview(lastButton_);
}

// Builds one labelled combo for each filter that has values, then sizes the dialog to what was
// placed. A filter without values gets no combo, so combos_ has gaps, and its index remains the
// filter's number everywhere else.
void HighScoreView::generateGameTypeView() {
  const RUVscoresAndFilterInfoReturn& info = scoreInfo();
  // If the sixth filter has values the dialog starts higher, at 43 instead of 76, to leave room
  // for the longer list.
  const int32_t top = info.filterValues[5].empty() ? 76 : 43;
  gameTypeView_ =
      RUVUtil::getCenteredImageViewWithImg(RUVSettings::getGameTypeBGImage(), *mainView_, top);
  gameTypeView_->setAlpha(0);
  gameTypeView_->setUserInteractionEnabled(true);
  const float dialogWidth = gameTypeView_->frame().size.width;
  // Made for a tab row the dialog never shows: no view holds it.
  tabGameTypeBtn_ = std::make_shared<RUVGenericButtons>(Rect{10, 1, 124, 33});
  tabGameTypeBtn_->setSelected(true);
  tabGameTypeBtn_->setBackgroundImage(RUVUtil::primaryThemeColorGradientButtonImage(33, 124),
                                      platform::ControlState::Normal);
  tabGameTypeBtn_->setTitle(u"Game Type", platform::ControlState::Normal);
  tabGameTypeBtn_->setFont(platform::Font::boldSystemFont(11.5f));
  tabGameTypeBtn_->addTarget(
      this, platform::whileAlive(this, [this](platform::Control&) { tabGameTypeBtnAction(); }),
      ControlEvents::TouchUpInside);
  subFilterView_ =
      std::make_shared<platform::View>(Rect{0, 0, dialogWidth, gameTypeView_->frame().size.height});
  const UIScrollBarImages barImages = {
      RUVSettings::getApplicationImage(u"ui_scrollbar_top.png"),
      RUVSettings::getApplicationImage(u"ui_scrollbar_bottom.png"),
      RUVSettings::getApplicationImage(u"ui_scrollbar_middleslider.png"),
      RUVSettings::getApplicationImage(u"ui_scrollbar_bar.png")};
  const UIComboBoxImages comboImages = {
      RUVSettings::getApplicationImage(u"ui_combobox_pulldownmenu.png"),
      RUVSettings::getApplicationImage(u"ui_combobox_item.png"),
      RUVSettings::getApplicationImage(u"ui_combobox_selecteditem.png")};
  const platform::Size comboSize = imageSize(comboImages[0]);
  auto owner = panel();
  float y = 13;
  for (size_t k = 0; k < 6; ++k) {
    if (info.filterValues[k].empty()) continue;
    auto label = ShowBoxLabel::initAutoFitLabelWithText(
        highScoreFormat(infoText(info.filterName[k])) + u":", 15, int32_t(y + 5));
    subFilterView_->addSubview(label);
    auto combo = UIComboBox::initWithFrame(Rect{141, y, comboSize.width, comboSize.height},
                                           comboImages, barImages);
    initComboValues(info.filterValues[k], *combo);
    // Preselects the panel's current filter, so the dialog opens on the values in use.
    if (owner) combo->setSelectedItemByValue(owner->filters()[k]);
    // The row step follows the label height: labels 14 high put the combos at y = 13, 53 and 93.
    y += label->frame().size.height + 26;
    // A plain pointer is enough because collapseOthers just compares it. A shared pointer kept in
    // the combo's own button would hold the combo alive.
    const UIComboBox* raw = combo.get();
    combo->comboButton()->addTarget(
        this, platform::whileAlive(this, [this, raw](platform::Control&) { collapseOthers(raw); }),
        ControlEvents::TouchUpInside);
    combos_[k] = combo;
  }
  // The y given to both buttons is provisional; changeY sets the final one once the dialog height
  // is known.
  gameTypeCancelBtn_ = RUVGenericButtons::initBlackStandarBtnWithFrame(Rect{20, y, 120, 40});
  gameTypeCancelBtn_->setBtnTitle(u"Cancel");
  gameTypeCancelBtn_->changeX(20);
  gameTypeCancelBtn_->addTarget(
      this, platform::whileAlive(this, [this](platform::Control&) { gameTypeCancelBtnAction(); }),
      ControlEvents::TouchUpInside);
  gameTypeOkBtn_ = RUVGenericButtons::initBlackStandarBtnWithFrame(Rect{20, 2, 120, 40});
  gameTypeOkBtn_->setBtnTitle(u"OK");
  gameTypeOkBtn_->changeX(dialogWidth - gameTypeOkBtn_->frame().size.width - 20);
  gameTypeOkBtn_->addTarget(
      this, platform::whileAlive(this, [this](platform::Control&) { gameTypeOkBtnAction(); }),
      ControlEvents::TouchUpInside);
  // With y = 93 after the last combo and buttons 40 high, the dialog is 212 high and both buttons
  // land at 212 - 40 - 14 = 158.
  const float height = y + 79 + gameTypeOkBtn_->frame().size.height;
  Rect dialog = gameTypeView_->frame();
  dialog.size.height = height;
  gameTypeView_->setFrame(dialog);
  subFilterView_->setFrame(Rect{0, 0, dialogWidth, height});
  gameTypeOkBtn_->changeY(height - gameTypeOkBtn_->frame().size.height - 14);
  gameTypeCancelBtn_->changeY(height - gameTypeCancelBtn_->frame().size.height - 14);
  // Added from last to first, so an upper combo lies above the ones below it and its open list can
  // cover them. The two buttons are sent to the back for the same reason.
  for (size_t k = 6; k-- > 0;)
    if (combos_[k]) subFilterView_->addSubview(combos_[k]);
  subFilterView_->addSubview(gameTypeOkBtn_);
  subFilterView_->sendSubviewToBack(gameTypeOkBtn_.get());
  subFilterView_->addSubview(gameTypeCancelBtn_);
  subFilterView_->sendSubviewToBack(gameTypeCancelBtn_.get());
  gameTypeView_->addSubview(subFilterView_);
}

// Each item carries two texts: the value, which gameTypeOkBtnAction hands to the panel, and the
// caption, which the description line shows.
void HighScoreView::initComboValues(const std::vector<RUVListMember>& values, UIComboBox& combo) {
  rowAlreadyselected_ = 0;
  // The combo shows text: a value that is not text shows as "%@" prints it, none as nothing.
  const auto text = [](const platform::Value& value) {
    if (value.isAbsent()) return String();
    return value.isString() ? value.string() : value.description();
  };
  for (const RUVListMember& member : values)
    combo.addItem(text(member.value), text(member.caption));
}

// Joins the chosen caption of every existing combo. With "Level" at "Hard" and "Mode" at "Duel" as
// the first two filters, and highScoreFormat passing text through, the result is " Level: Hard -
// Mode: Duel ". The dash depends on the next index alone, so filters 1 and 3 without 2 are parted
// by spaces.
String HighScoreView::getFilterInfoStr() const {
  const RUVscoresAndFilterInfoReturn& info = scoreInfo();
  String text;
  for (size_t k = 0; k < 6; ++k) {
    if (!combos_[k]) continue;
    auto chosen = combos_[k]->getSelectedItem();
    const String part =
        u" " + highScoreFormat(infoText(info.filterName[k])) + u": " +
        highScoreFormat(chosen ? HighScoreText(chosen->getCaption()) : std::nullopt);
    // The last index is handled apart because combos_[k + 1] would read past the end of the array.
    if (k == 5)
      text += part;
    else
      text += part + (combos_[k + 1] ? u" - " : u" ");
  }
  return text;
}

void HighScoreView::navBarRightBtnAction() {
  RUVLog::logWithLevel(4, "navBarRightAction");
  platform::View::animate(kMenuFadeSeconds, [&] {
    // The menu's alpha doubles as its open or closed state, so there is no separate flag to keep
    // in step.
    durationTypeView_->setAlpha(durationTypeView_->alpha() == 0 ? 1 : 0);
  });
}

// Opens or closes the dialog by its current alpha. Opening through the "Game Type" button also
// hides the panel's no-score label, which must exist by then; closing leaves that label alone.
void HighScoreView::toggleGameTypeView(bool touchNoScoreLabel) {
  auto owner = panel();
  platform::View::animate(kDialogFadeSeconds, [&] {
    if (gameTypeView_->alpha() == 0) {
      if (touchNoScoreLabel && owner) owner->noScoreLbl()->setAlpha(0);
      gameTypeView_->setAlpha(1);
      disableView_->setAlpha(0.7f);
    } else {
      gameTypeView_->setAlpha(0);
      disableView_->setAlpha(0);
    }
  });
}

void HighScoreView::gameTypeBtnAction() {
  toggleGameTypeView(true);
}

// Passes six values in filter order, with empty text for a filter that has no combo or no
// selection. The dialog is open when OK is pressed, so the toggle closes it. If the panel is gone
// the values are dropped, but the dialog still closes.
void HighScoreView::gameTypeOkBtnAction() {
  HighScoreFilterPanel::Filters values;
  for (size_t k = 0; k < 6; ++k) {
    auto chosen = combos_[k] ? combos_[k]->getSelectedItem() : nullptr;
    values[k] = chosen ? chosen->getValue() : String();
  }
  if (auto owner = panel()) owner->setFilterData(values);
  challenge_ = false;
  toggleGameTypeView(false);
  filtersDesc_->setText(getFilterInfoStr());
  // The width has to be updated before the content size, which is computed from it.
  filtersDesc_->updateLabelWidth();
  filtersInfoScrollView_->setContentSize(
      {filtersDesc_->getWidth() + 20, filtersDesc_->frame().size.height});
}

// Sets both alphas to 0 outright where toggling would depend on the current state, so a call with
// the dialog already closed cannot open it. The no-score label gets back the 0.6 that opening took
// away.
void HighScoreView::gameTypeCancelBtnAction() {
  if (auto owner = panel()) owner->noScoreLbl()->setAlpha(0.6f);
  platform::View::animate(kDialogFadeSeconds, [&] {
    gameTypeView_->setAlpha(0);
    disableView_->setAlpha(0);
  });
}

void HighScoreView::tabGameTypeBtnAction() {
  tabGameTypeBtn_->setSelected(true);
  subFilterView_->setAlpha(1);
  subFilterView_->addSubview(gameTypeOkBtn_);
  subFilterView_->sendSubviewToBack(gameTypeOkBtn_.get());
  subFilterView_->addSubview(gameTypeCancelBtn_);
  subFilterView_->sendSubviewToBack(gameTypeCancelBtn_.get());
}

void HighScoreView::tabChallengeBtnAction() {
  tabGameTypeBtn_->setSelected(false);
  subFilterView_->setAlpha(0);
  subFilterView_->sendSubviewToBack(gameTypeOkBtn_.get());
  subFilterView_->sendSubviewToBack(gameTypeCancelBtn_.get());
}

void HighScoreView::hideGameTypeView() {
  gameTypeView_->removeFromSuperview();
}

void HighScoreView::removeView() {
  RUVLog::logWithLevel(4, "In RemoveView");
  myImageView_->removeFromSuperview();
}

// The sign is tested before the cast, since a negative index would turn into a huge size_t. An
// index outside the list gives an absent value.
platform::Value HighScoreView::getFilterValAtIndex(int32_t index) const {
  const auto& values = RUVShadow::sharedInstance().filterValues(0);
  if (index < 0 || size_t(index) >= values.size()) return {};
  return values[size_t(index)].value;
}

bool HighScoreView::textFieldShouldReturn(platform::TextField& field) {
  field.resignFirstResponder();
  return true;
}

// Combos are compared by identity, so a null argument collapses all of them.
void HighScoreView::collapseOthers(const UIComboBox* combo) {
  for (const auto& other : combos_)
    if (other && other.get() != combo) other->collapseComboBox();
}

// Looks at the first touch alone. A touch on a combo leaves that one as it is and collapses the
// rest; a touch elsewhere, or an empty set, collapses them all.
void HighScoreView::touchesBegan(const platform::TouchSet& touches, const platform::Event&) {
  RUVLog::logWithLevel(4, "delete");
  const platform::View* touched = touches.empty() ? nullptr : touches.front()->view();
  for (const auto& combo : combos_)
    if (combo && combo.get() == touched) return collapseOthers(combo.get());
  collapseOthers(nullptr);
}

// ---- The score table

int32_t HighScoreView::tableViewNumberOfRowsInSection(platform::TableView&, int32_t) {
  // A negative count from the panel means that more rows can be fetched: -20 stands for 20 score
  // rows plus one "Show Next" row, so r_ is 21 and the button sits at row 20. A count of 20 gives
  // r_ = 20 and no button. The cell and selection methods rely on the r_ and showButton_ stored
  // here, so this has to run after every change of the rows.
  auto owner = panel();
  const int32_t n = owner ? owner->numberOfRowsInTable() : 0;
  showButton_ = n < 0;
  r_ = n < 0 ? 1 - n : n;
  return r_;
}

float HighScoreView::tableViewHeightForRowAtIndexPath(platform::TableView&,
                                                      const platform::IndexPath&) {
  return scoreInfo().filterValues[0].empty() ? 46 : 45;
}

std::shared_ptr<platform::TableViewCell> HighScoreView::tableViewCellForRowAtIndexPath(
    platform::TableView& table, const platform::IndexPath& indexPath) {
  // Row and section are part of the identifier (row 12 in section 0 gives " 120 "), so a dequeued
  // cell returns to its own position. Its old texts still have to go, as the rows may have changed
  // since.
  const String identifier = u" " + numberText(indexPath.row) + numberText(indexPath.section) + u" ";
  auto cell = table.dequeueReusableCellWithIdentifier(identifier);
  if (cell) {
    // A position can turn from the "Show Next" row into a score row once a page is appended, so
    // both kinds of text are cleared. The cast gives null for a tag that is not there, which skips
    // it.
    for (int32_t tag = 3; tag <= 6; ++tag)
      if (auto* label = dynamic_cast<platform::Label*>(cell->contentView().viewWithTag(tag)))
        label->setText(u"");
    cell->textLabel().setText(u"");
  } else {
    cell = std::make_shared<platform::TableViewCell>(platform::TableViewCellStyle::Default,
                                                     identifier);
  }
  // The last row is the button when the panel reported more rows. If fewer than kPageRows remain,
  // both numbers in its title are the same.
  if (showButton_ && indexPath.row >= r_ - 1) {
    const int32_t more = RUVShadow::sharedInstance().webServiceCntlObj().getmoredatavalue();
    cell->setSelectionStyle(platform::TableViewCellSelectionStyle::Blue);
    cell->textLabel().setText(u"          Show Next " + numberText(std::min(more, kPageRows)) +
                              u" of " + numberText(more));
    cell->textLabel().setTextColor(platform::Color::black());
    cell->setBackgroundColor(platform::Color::red());
    cell->textLabel().setFont(platform::Font::fontWithName(u"Arial-BoldMT", 20));
    return cell;
  }
  setRowScoresDisplayLabel(indexPath.row, *cell);
  return cell;
}

// Columns count from 1, so a timeColNo_ of 0 matches none of them. Missing text is treated as 0,
// and the casts keep the low 32 bits, as on the detail page.
String HighScoreView::scoreText(int32_t column, const HighScoreText& text) const {
  const int32_t number = text ? int32_t(uint32_t(RUVUtil::getStrLongValue(*text))) : 0;
  return column == timeColNo_ ? formatTime(number) : formatString(number);
}

void HighScoreView::setRowScoresDisplayLabel(int32_t row, platform::TableViewCell& cell) {
  auto owner = panel();
  if (!owner) return;
  platform::View& content = cell.contentView();
  // Finds a label by its tag and creates it just the first time, so a reused cell does not pile up
  // labels. The returned pointer stays good because the cell's content view holds the label.
  const auto labelAt = [&](int32_t tag, bool name, float x) -> platform::Label* {
    if (auto* found = dynamic_cast<platform::Label*>(content.viewWithTag(tag))) return found;
    auto label = name ? PanelLabel::initNameLabel(u"", int32_t(x), 10)
                      : PanelLabel::initScoreLabel(u"", int32_t(x), 10);
    label->setTag(tag);
    content.addSubview(label);
    return label.get();
  };
  platform::Label* name = labelAt(3, true, 1);
  // Code 0 is the rank and code 1 the player name: rank 3 and "Ann" give "  3.  Ann". Codes 5 to 7
  // below are the three score columns.
  name->setText(u"  " + highScoreFormat(owner->getTableLabel(row, 0)) + u".  " +
                highScoreFormat(owner->getTableLabel(row, 1)));
  const float x = 1 + PanelLabel::kNameWidth;
  // The column count must match the header made in generate(), which sets 1, 2 or 3; the last
  // branch therefore means three. Fewer columns start further right, to stand under their
  // captions.
  if (availableScores_ == 1) {
    labelAt(4, false, x + 120)->setText(scoreText(1, owner->getTableLabel(row, 5)));
  } else if (availableScores_ == 2) {
    labelAt(4, false, x + 50)->setText(scoreText(1, owner->getTableLabel(row, 5)));
    labelAt(5, false, x + 50 + PanelLabel::kScoreWidth + 10)
        ->setText(scoreText(2, owner->getTableLabel(row, 6)));
  } else {
    const float second = x + PanelLabel::kScoreWidth + 1;
    labelAt(4, false, x)->setText(scoreText(1, owner->getTableLabel(row, 5)));
    labelAt(5, false, second)->setText(scoreText(2, owner->getTableLabel(row, 6)));
    labelAt(6, false, second + PanelLabel::kScoreWidth + 1)
        ->setText(scoreText(3, owner->getTableLabel(row, 7)));
  }
}

void HighScoreView::tableViewDidSelectRowAtIndexPath(platform::TableView& table,
                                                     const platform::IndexPath& indexPath) {
  // A second tap while a detail page is still sliding in would open another one, so it is just
  // deselected.
  if (rowAlreadyselected_ >= 1) return table.deselectRowAtIndexPath(indexPath, true);
  ++rowAlreadyselected_;
  // The same row the cell method drew as the button: with r_ = 21 that is row 20. No slide
  // follows, so the counter is released here at once; for a detail page removeProgressView does it
  // after the slide.
  if (showButton_ && r_ == indexPath.row + 1) {
    if (auto owner = panel()) owner->getmoredata();
    table.deselectRowAtIndexPath(indexPath, true);
    --rowAlreadyselected_;
    return;
  }
  openDetail(indexPath.row);
  table.deselectRowAtIndexPath(indexPath, true);
}

// Gathers the 28 texts of one row from the panel and the combos, then shows them in a new
// controller. currentRow_ is kept so that a retry or an arriving image can refer to the same row.
void HighScoreView::openDetail(int32_t row, bool newId) {
  auto owner = panel();
  if (!owner) return;
  detail_ = std::make_shared<HighScoreImageController>();
  currentRow_ = row;
  // Must come before setParams, which builds the page and with it sends the image request for this
  // id.
  if (newId) detail_->setChallId(owner->getHighScoreID(row).value_or(String()));
  HighScoreImageController::Params params;
  const int32_t codes[] = {9, 10, 11, 19, 20, 21};
  for (size_t i = 0; i < 6; ++i)
    params[HighScoreImageController::kFilterLabel + i] = owner->getTableLabel(row, codes[i]);
  // The first three filter values are what the combos have selected now, not something read from
  // the row; the last three come from the row under codes 25 to 27.
  for (size_t i = 0; i < 3; ++i) {
    auto chosen = combos_[i] ? combos_[i]->getSelectedItem() : nullptr;
    params[HighScoreImageController::kFilterData + i] =
        chosen ? HighScoreText(chosen->getValue()) : std::nullopt;
  }
  for (size_t i = 0; i < 3; ++i)
    params[HighScoreImageController::kFilterData + 3 + i] =
        owner->getTableLabel(row, 25 + int32_t(i));
  // The two lists are read in step: caption code 2 goes with score code 5, and caption code 15
  // with score code 18. The codes have gaps, so a change in one list needs the same change in the
  // other.
  const int32_t scoreCaptions[] = {2, 3, 4, 12, 13, 14, 15};
  const int32_t scores[] = {5, 6, 7, 8, 16, 17, 18};
  for (size_t i = 0; i < 7; ++i) {
    params[HighScoreImageController::kScoreLabel + i] = owner->getTableLabel(row, scoreCaptions[i]);
    params[HighScoreImageController::kScoreData + i] = owner->getTableLabel(row, scores[i]);
  }
  params[HighScoreImageController::kPlayerName] = owner->getTableLabel(row, 1);
  params[HighScoreImageController::kRank] = owner->getTableLabel(row, 0);
  // Has to precede animateToLeft, because building the page is what creates the spinner that
  // method starts.
  detail_->setParams(params);
  owner->setHighScoreImageController(detail_);
  animateToLeft();
  mainView_->addSubview(detail_->view());
}

// Clears the group first, so repeated retries leave one set of observers and a notice is handled
// once.
void HighScoreView::addImageNotifications() {
  RemoveImageNotifications();
  imageObservers_.add(RUVServiceNotificationNames::kHighScoreImageOk,
                      platform::whileAlive(this, [this](const platform::Notification&) {
                        RemoveImageNotifications();
                        openDetail(currentRow_, false);
                        progressIndicator_->stopAnimating();
                      }));
  imageObservers_.add(RUVServiceNotificationNames::kHighScoreImageNoData,
                      platform::whileAlive(this, [this](const platform::Notification&) {
                        alert_ = showHighScoreAlert(u"", kHighScoreRetryMessage, this, u"Cancel",
                                                    {u"Retry"});
                      }));
  imageObservers_.add(RUVServiceNotificationNames::kHighScoreImageError,
                      [](const platform::Notification&) {});
}

void HighScoreView::RemoveImageNotifications() {
  imageObservers_.clear();
}

// Index 0 is the cancel button and 1 is "Retry", the single other title given to the alert. Either
// way the old observers go first; a retry sends the request again for currentRow_ and then
// observes afresh.
void HighScoreView::alertViewClickedButtonAtIndex(platform::AlertView&, int32_t buttonIndex) {
  RemoveImageNotifications();
  if (buttonIndex == 0) {
    progressView_->removeFromSuperview();
    RUVLog::logWithLevel(4, "cancel");
  } else if (buttonIndex == 1) {
    auto owner = panel();
    RUVShadow::sharedInstance().getHighScoresImage(
        owner ? owner->getHighScoreID(currentRow_).value_or(String()) : String());
    addImageNotifications();
  }
}

// Places the page one width to the right and slides it home: a 320-point page at x = 0 starts at x
// = 320. Touches on it are off until the timer, set to the slide's length, runs
// removeProgressView.
void HighScoreView::animateToLeft() {
  detail_->getProgIndicator()->startAnimating();
  std::shared_ptr<platform::View> page = detail_->view();
  const Rect home = page->frame();
  Rect start = home;
  start.origin.x += home.size.width;
  page->setFrame(start);
  page->setUserInteractionEnabled(false);
  platform::View::animate(kSlideSeconds, [&] { page->setFrame(home); });
  platform::RunLoop::main().addTimer(kSlideSeconds,
                                     platform::whileAlive(this, [this] { removeProgressView(); }));
}

void HighScoreView::removeProgressView() {
  // Checking isViewLoaded first avoids building a page just to enable it.
  if (detail_ && detail_->isViewLoaded()) detail_->view()->setUserInteractionEnabled(true);
  // Undoes the increment made when the row was selected, so rows can be tapped again.
  --rowAlreadyselected_;
}

}  // namespace ombrix
