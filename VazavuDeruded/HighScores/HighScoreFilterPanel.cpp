/*
 * Runs a high-score board from first query to closing. Each board query registers observers, shows
 * the spinner and goes out through RUVShadow or the web service's counters; the reply arrives as a
 * notification, whose handler drops the observers, hides the spinner, takes the rows from
 * RUVModelController and reloads the table. The table side is answered from dataArray_ by
 * numberOfRowsInTable, getHighScoreID and getTableLabel. currentAction_ remembers the last kind of
 * query, so that Retry and the game-type button can repeat it. Paging position lives in the web
 * service, not here, so a query for the top has to reset it first.
 */
#include "VazavuDeruded/HighScores/HighScoreFilterPanel.h"

#include <string>

#include "VazavuDeruded/Core/RUVShadow.h"
#include "VazavuDeruded/Core/VazavuDeruded.h"
#include "VazavuDeruded/Models/RUVModelController.h"
#include "VazavuDeruded/Utility/GlobalUtil/RUVUtil.h"
#include "VazavuDeruded/WebService/RUVServiceNotificationNames.h"
#include "VazavuDeruded/WebService/RUVWebServiceInterface.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/WeakFactory.h"
#include "platform/ui/ImageView.h"

namespace ombrix {

namespace {

using platform::Rect;
using platform::String;
namespace names = RUVServiceNotificationNames;

RUVWebServiceInterface& boardService() {
  return RUVShadow::sharedInstance().webServiceCntlObj();
}

String boardNumber(int32_t number) {
  return platform::fromUtf8(std::to_string(number));
}

// A value that is not text becomes absent, which callers can tell apart from an empty string.
HighScoreText boardInfoText(const platform::Value& value) {
  if (value.isString()) return value.string();
  return std::nullopt;
}

// Converts a challenge row to the ordinary row type, so the table reads both kinds from one list.
// Here a value that is not text becomes an empty string, since the row's fields are plain strings.
RUVHighScoreReturn boardRowFromChallenge(const RUVHighScoreByChallengeReturn& challenge) {
  RUVHighScoreReturn row;
  row.score = challenge.score;
  row.filter = challenge.filter;
  row.rank = challenge.rank;
  row.myScore = challenge.myScore;
  const auto text = [](const platform::Value& v) { return v.isString() ? v.string() : String(); };
  row.gameVersion = text(challenge.gameVersion);
  row.highScoreID = text(challenge.highScoreID);
  row.playarName = text(challenge.playarName);
  row.scoreDate = text(challenge.scoreDate);
  return row;
}

// Both init and setFilterData call this right after setting filters_, which keeps the panel's
// filters and the shared ones equal.
void writeSharedFilters(const HighScoreFilterPanel::Filters& filters) {
  RUVFiltersValueInfo& shared = VazavuDeruded::getFiltersValueInfo();
  shared.filter1 = filters[0];
  shared.filter2 = filters[1];
  shared.filter3 = filters[2];
  shared.filter4 = filters[3];
  shared.filter5 = filters[4];
  shared.filter6 = filters[5];
}

}  // namespace

std::shared_ptr<HighScoreFilterPanel> HighScoreFilterPanel::initWithFrame(const Rect& frame,
                                                                          const Filters& filters) {
  auto panel = std::make_shared<HighScoreFilterPanel>(frame);
  // A separate step from construction, because loadView calls shared_from_this, which needs a
  // shared pointer to own the panel already.
  panel->init(filters);
  return panel;
}

void HighScoreFilterPanel::init(const Filters& filters) {
  openedFromRUVView_ = false;
  daysScore_ = 1;
  // Registered before the query goes out, so that its reply cannot be missed.
  addObservers();
  filters_ = filters;
  writeSharedFilters(filters_);
  // A board left by an earlier one may have moved the counters: this one starts at the top.
  boardService().RelaodStartMax1();
  // The reply handlers use the spinner and the table that loadView makes next, so they count on
  // the reply coming after init has returned.
  sendFilterQuery();
  loadView();
  if (VazavuDeruded* sdk = VazavuDeruded::sharedVazavuDeruded())
    sdk->startSubBeaconWithName(kBeaconName, true);
}

HighScoreFilterPanel::~HighScoreFilterPanel() {
  // The alert keeps a plain pointer to the panel and may stay on screen after it.
  if (alert_) alert_->setDelegate(nullptr);
}

// Takes effect with the next query; nothing is sent or redrawn here.
void HighScoreFilterPanel::setFilterData(const Filters& filters) {
  filters_ = filters;
  writeSharedFilters(filters_);
}

void HighScoreFilterPanel::loadView() {
  noScoreLbl_ = std::make_shared<platform::Label>(Rect{85, 280, 200, 30});
  noScoreLbl_->setText(u"No scores available");
  noScoreLbl_->setTextColor(platform::Color::black());
  noScoreLbl_->setBackgroundColor(platform::Color::clear());
  noScoreLbl_->setFont(platform::Font::boldSystemFont(15));
  // Made invisible and not yet in the view tree. getHighScoresSelector adds it, at alpha 0.6, when
  // a reply leaves no rows.
  noScoreLbl_->setAlpha(0);
  noScoreLbl_->setTag(kNoScoreLabelTag);
  daysScore_ = 1;
  // On the first load myView_ is not made yet, so this only clears the best player's name in the
  // model.
  emptyUserBestScoreView();

  progressView_ = std::make_shared<platform::View>(Rect{0, 0, 320, 480});
  progressIndicator_ = std::make_shared<platform::ActivityIndicatorView>(
      platform::ActivityIndicatorViewStyle::WhiteLarge);
  // Only the origin is replaced, which keeps the size the indicator style gave.
  Rect spinner = progressIndicator_->frame();
  spinner.origin = {150, 260};
  progressIndicator_->setFrame(spinner);
  progressIndicator_->startAnimating();
  progressView_->addSubview(progressIndicator_);

  myView_ = std::make_shared<HighScoreView>();
  myView_->setDelegate(std::static_pointer_cast<HighScoreFilterPanel>(shared_from_this()));
  myHighScoreView_ = myView_->generate();
  // The table's resting place, read once before anything moves it. fillUserBestScoreView works
  // from these two values rather than from the current frame, so repeated replies do not shift the
  // table further each time.
  tableHeight_ = myView_->table()->frame().size.height;
  tableY_ = myView_->table()->frame().origin.y;
  addSubview(myHighScoreView_);
  // Matches the one-day query that init has sent.
  myView_->todayButton()->setSelected(true);

  // Skips a button the view did not make. The inner lambda copies the action because it runs long
  // after this function has returned.
  const auto wire = [&](const std::shared_ptr<RUVGenericButtons>& button,
                        void (HighScoreFilterPanel::*action)()) {
    if (!button) return;
    button->addTarget(
        this, platform::whileAlive(this, [this, action](platform::Control&) { (this->*action)(); }),
        platform::ControlEvents::TouchUpInside);
  };
  myView_->navBarView()->addLeftButtonTarget(
      this, platform::whileAlive(this, [this](platform::BarButtonItem&) { backButtonAction(); }),
      64);
  wire(myView_->todayButton(), &HighScoreFilterPanel::todayButtonAction);
  wire(myView_->thisButton(), &HighScoreFilterPanel::thisButtonAction);
  wire(myView_->lastButton(), &HighScoreFilterPanel::lastButtonAction);
  wire(myView_->gameTypeOkBtn(), &HighScoreFilterPanel::gameTypOkBtnAction);
  // Added last, so that the spinner lies over the board while the first query is out.
  addSubview(progressView_);
}

// ---- Observers

void HighScoreFilterPanel::addObservers() {
  // Registering twice would deliver each reply twice: a second registration replaces the first.
  removeObservers();
  scoresObservers_.add(names::kHighScoresOk,
                       platform::whileAlive(this, [this](const platform::Notification&) {
                         getHighScoresSelector();
                       }));
  // An error and an empty reply end the same way, in an alert that offers Retry.
  const auto failed = platform::whileAlive(
      this, [this](const platform::Notification&) { getHighScoresSelector2(); });
  scoresObservers_.add(names::kHighScoresError, failed);
  // Held apart from the other two, so that cancelAction can drop those and leave this one in
  // place.
  scoresNoDataObserver_.add(names::kHighScoresNoData, failed);
}

void HighScoreFilterPanel::removeObservers() {
  scoresObservers_.clear();
  scoresNoDataObserver_.clear();
}

void HighScoreFilterPanel::addChallengeNotifications() {
  removeChallengeNotifications();
  challengeObservers_.add(names::kChallengeScoresOk,
                          platform::whileAlive(this, [this](const platform::Notification&) {
                            getHighScoresChallenge();
                          }));
  // The flag tells the shared handler which alert to show: an error reply offers Cancel alone, a
  // no-data reply offers Retry as well.
  challengeObservers_.add(names::kChallengeScoresError,
                          platform::whileAlive(this, [this](const platform::Notification&) {
                            getHighScoresChallengeError(false);
                          }));
  challengeObservers_.add(names::kChallengeScoresNoData,
                          platform::whileAlive(this, [this](const platform::Notification&) {
                            getHighScoresChallengeError(true);
                          }));
}

void HighScoreFilterPanel::removeChallengeNotifications() {
  challengeObservers_.clear();
}

// ---- Queries

void HighScoreFilterPanel::sendFilterQuery() {
  // The page is not among the arguments: the service's own counters decide it, which is why
  // callers that want the first page call RelaodStartMax1 beforehand.
  RUVShadow::sharedInstance().getHighScores(filters_[0], filters_[1], filters_[2], filters_[3],
                                            filters_[4], filters_[5], daysScore_);
}

void HighScoreFilterPanel::showLoading() {
  // hideLoading takes the view out of the tree, so it is added back for each query.
  addSubview(progressView_);
  progressIndicator_->startAnimating();
}

void HighScoreFilterPanel::hideLoading() {
  progressIndicator_->stopAnimating();
  progressView_->removeFromSuperview();
}

void HighScoreFilterPanel::reloadTable() {
  myView_->table()->reloadData();
}

void HighScoreFilterPanel::todayButtonAction() {
  periodQuery(Action::kToday);
}
void HighScoreFilterPanel::thisButtonAction() {
  periodQuery(Action::kThis);
}
void HighScoreFilterPanel::lastButtonAction() {
  periodQuery(Action::kLast);
}

// Restarts the board for one period. The old rows and the counters are cleared before the query
// goes out, so the reply fills an empty board from its first page.
void HighScoreFilterPanel::periodQuery(Action action) {
  struct Period {
    const char16_t* caption;
    int32_t days;
  };
  // The period is sent as a number of days. "All Time" is a window of 10000 days, about 27 years,
  // and any action other than kThis or kLast counts as today.
  const Period period = action == Action::kThis   ? Period{u"This Week", 7}
                        : action == Action::kLast ? Period{u"  All Time ", 10000}
                                                  : Period{u"   Today   ", 1};
  myView_->todayButton()->setSelected(action == Action::kToday);
  myView_->thisButton()->setSelected(action == Action::kThis);
  myView_->lastButton()->setSelected(action == Action::kLast);
  emptyUserBestScoreView();
  platform::View::animate(0.6, [&] { myView_->durationTypeView()->setAlpha(0); });
  myView_->navBarView()->updateRightNavBarBtnWithTitle(period.caption);
  currentAction_ = action;
  addObservers();
  showLoading();
  boardService().RelaodStartMax1();
  daysScore_ = period.days;
  // Clears in place. After a score reply this is the list the model handed over, not a copy. The
  // reload follows at once, so the table does not ask for rows that are gone.
  if (dataArray_) dataArray_->clear();
  reloadTable();
  // A challenge board is picked by the text of the id field, and filters_ is not passed; a missing
  // field sends an empty id.
  if (myView_->challenge()) {
    addChallengeNotifications();
    const auto& field = myView_->challengeIdTxt();
    RUVShadow::sharedInstance().ShowHighScoresPanelByChallenge(daysScore_,
                                                               field ? field->text() : String());
  } else {
    sendFilterQuery();
  }
}

void HighScoreFilterPanel::repeatCurrentAction() {
  switch (currentAction_) {
    case Action::kThis:
      return thisButtonAction();
    case Action::kLast:
      return lastButtonAction();
    case Action::kMoreData:
      return moredata();
    // kNone goes the same way as kToday, since the query init sends also covers one day.
    case Action::kToday:
    case Action::kNone:
      return todayButtonAction();
  }
}

void HighScoreFilterPanel::gameTypOkBtnAction() {
  // The period actions clear the rows themselves, but moredata does not, so this matters when the
  // last action was kMoreData.
  if (dataArray_) dataArray_->clear();
  repeatCurrentAction();
}

void HighScoreFilterPanel::alertViewClickedButtonAtIndex(platform::AlertView&,
                                                         int32_t buttonIndex) {
  // Index 1 is Retry, the first button after Cancel. The alerts with a single button can only send
  // 0, which does nothing.
  if (buttonIndex == 1) repeatCurrentAction();
}

// ---- Replies

void HighScoreFilterPanel::getHighScoresSelector() {
  // One reply ends the query; the next query registers again.
  removeObservers();
  hideLoading();
  // Shares the model's list instead of copying it, so clearing dataArray_ later empties that list
  // too.
  dataArray_ = RUVModelController::sharedInstance().getRezizaHighScoreobj();
  while (auto old = sharedViewWithTag(kNoScoreLabelTag)) old->removeFromSuperview();
  if (!dataArray_ || dataArray_->empty()) {
    noScoreLbl_->setAlpha(0.6f);
    addSubview(noScoreLbl_);
  }
  // Done before the reload because it may move and resize the table.
  fillUserBestScoreView();
  reloadTable();
}

// Leaves dataArray_ as it is: after a failed page request the rows already loaded stay on the
// board, while after a period query the list was emptied beforehand.
void HighScoreFilterPanel::getHighScoresSelector2() {
  removeObservers();
  hideLoading();
  alert_ = showHighScoreAlert(u"", kHighScoreRetryMessage, this, u"Cancel", {u"Retry"});
  emptyUserBestScoreView();
  reloadTable();
}

void HighScoreFilterPanel::getHighScoresChallenge() {
  removeChallengeNotifications();
  const auto& challenge = RUVModelController::sharedInstance().getRezizaHighScoreByChallengeobj();
  // Rows already shown are kept and the reply is added after them. An empty list is swapped for a
  // new one, because the old one may still be shared with the model.
  if (!dataArray_ || dataArray_->empty()) dataArray_ = std::make_shared<Rows>();
  // With no reply object no rows are added, yet the spinner still goes and the table still
  // reloads.
  if (challenge)
    for (const auto& row : *challenge) dataArray_->push_back(boardRowFromChallenge(row));
  hideLoading();
  fillUserBestScoreView();
  reloadTable();
}

void HighScoreFilterPanel::getHighScoresChallengeError(bool withRetry) {
  removeChallengeNotifications();
  hideLoading();
  alert_ = withRetry ? showHighScoreAlert(u"", kHighScoreRetryMessage, this, u"Cancel", {u"Retry"})
                     : showHighScoreAlert(u"", u"Improper GUID", this, u"Cancel");
  reloadTable();
}

// ---- Best score

void HighScoreFilterPanel::fillUserBestScoreView() {
  const auto& best = RUVModelController::sharedInstance().getUserBestScoreObj();
  platform::View& strip = *myView_->userBestscoreView();
  // Label 3 takes rank and name, labels 4 to 6 the first three scores. Rank 7 and name "Ann" give
  // "  7.  Ann". A missing label 3 means the strip has no labels to fill.
  if (best && strip.viewWithTag(3)) {
    const auto set = [&](int32_t tag, const String& text) {
      if (auto* label = dynamic_cast<platform::Label*>(strip.viewWithTag(tag)))
        label->setText(text);
    };
    set(3, u"  " + boardNumber(best->rank) + u".  " + best->playarName);
    // Column 2 reads score[1] and writes label 5. The column that TimeColNo gives is formatted as
    // a time, the others as plain numbers.
    for (int32_t column = 1; column <= 3; ++column) {
      const int32_t score = best->score[size_t(column - 1)];
      set(3 + column, myView_->TimeColNo() == column ? formatTime(score) : formatString(score));
    }
  }
  Rect table = myView_->table()->frame();
  const float stripHeight = strip.frame().size.height;
  // An empty name counts as no best score, which is how emptyUserBestScoreView marks it. The table
  // then takes over the strip's space: with y 120, height 300 and a strip of 30 it gets y 90 and
  // height 330, so its bottom edge stays at 420.
  if (best && !best->playarName.empty()) {
    strip.setAlpha(1);
    table.origin.y = tableY_;
    table.size.height = tableHeight_;
  } else {
    strip.setAlpha(0);
    table.origin.y = tableY_ - stripHeight;
    table.size.height = tableHeight_ + stripHeight;
  }
  myView_->table()->setFrame(table);
}

// Clears the name in the model and the texts in the strip. The strip's visibility and the table's
// frame stay as they are until fillUserBestScoreView runs.
void HighScoreFilterPanel::emptyUserBestScoreView() {
  if (const auto& best = RUVModelController::sharedInstance().getUserBestScoreObj())
    best->playarName.clear();
  if (!myView_ || !myView_->userBestscoreView()) return;
  platform::View& strip = *myView_->userBestscoreView();
  if (!strip.viewWithTag(3)) return;
  for (int32_t tag = 3; tag <= 6; ++tag)
    if (auto* label = dynamic_cast<platform::Label*>(strip.viewWithTag(tag))) label->setText(u"");
}

// ---- Paging

void HighScoreFilterPanel::getmoredata() {
  // Zero or less means there is no further page, so the user is told and no query is sent.
  if (boardService().getmoredatavalue() <= 0) {
    alert_ = showHighScoreAlert(u"Vaz avu Deruded", u"No More Data", this, u"OK");
    return;
  }
  // Registered only once a request goes out: a refused page must not leave a second
  // registration that doubles the next reply.
  addObservers();
  RUVModelController::sharedInstance().setMoreHighScore(true);
  progressView_->setTag(1);
  showLoading();
  // With the name cleared, fillUserBestScoreView hides the strip unless the reply brings a new
  // best score.
  if (const auto& best = RUVModelController::sharedInstance().getUserBestScoreObj())
    best->playarName.clear();
  sendFilterQuery();
}

void HighScoreFilterPanel::moredata() {
  // Unlike getmoredata, this records itself as the current action, so Retry asks for the page
  // again instead of restarting the board. It is set even when the page is refused below.
  currentAction_ = Action::kMoreData;
  if (boardService().getmoredatavalue() <= 0) {
    alert_ = showHighScoreAlert(u"Vaz avu Deruded", u"No More Data", this, u"OK");
    return;
  }
  addObservers();
  progressView_->setTag(1);
  showLoading();
  sendFilterQuery();
}

// The panel stops listening rather than calling off the request: a late success or error reply no
// longer reaches it.
void HighScoreFilterPanel::cancelAction() {
  scoresObservers_.clear();  // the "no data" reply stays observed
  hideLoading();
  boardService().updateStartMax1();
}

void HighScoreFilterPanel::localData() {
  RUVShadow::sharedInstance().getHighScoresImage(u"");
  imageObservers_.add(names::kHighScoreImageOk,
                      platform::whileAlive(this, [this](const platform::Notification&) {
                        getHighScoresImageSelector();
                      }));
}

void HighScoreFilterPanel::getHighScoresImageSelector() {
  imageObservers_.clear();
  const auto& reply = RUVModelController::sharedInstance().getHighScoreImageReturnObj();
  // Every failure here ends quietly: no reply, an image field that is not text, text that decodes
  // to no bytes, or bytes that are no image.
  if (!reply || !reply->image.isString()) return;
  const platform::Data bytes = dataWithBase64EncodedString(reply->image.string());
  platform::ImagePtr image = bytes.empty() ? nullptr : platform::Image::decode(bytes);
  if (!image) return;
  auto view = std::make_shared<platform::ImageView>(image);
  view->setFrame(Rect{0, 0, image->size().width, image->size().height});
  addSubview(view);
}

// ---- Table data

int32_t HighScoreFilterPanel::numberOfRowsInTable() const {
  const int32_t count = dataArray_ ? int32_t(dataArray_->size()) : 0;
  // The sign tells the table whether another page exists: 25 rows with more to come give -25, and
  // 25 when there are none. An empty board gives 0 either way.
  return boardService().getmoredatavalue() > 0 ? -count : count;
}

HighScoreText HighScoreFilterPanel::getHighScoreID(int32_t row) const {
  // The sign is tested before the cast, as a negative row would turn into a huge index.
  if (!dataArray_ || row < 0 || size_t(row) >= dataArray_->size()) return std::nullopt;
  return (*dataArray_)[size_t(row)].highScoreID;
}

HighScoreText HighScoreFilterPanel::getTableLabel(int32_t row, int32_t code) const {
  const auto& infoPtr = RUVModelController::sharedInstance().getRUVscoresAndFilterInfoReturn();
  // Stands in when the model has no names yet; static, so that the reference below stays valid.
  static const RUVscoresAndFilterInfoReturn kNoInfo;
  const RUVscoresAndFilterInfoReturn& info = infoPtr ? *infoPtr : kNoInfo;
  const RUVHighScoreReturn* item = dataArray_ && row >= 0 && size_t(row) < dataArray_->size()
                                       ? &(*dataArray_)[size_t(row)]
                                       : nullptr;
  // A row out of range leaves item null, so each code that reads a row gives an absent text
  // instead of reading past the list.
  const auto score = [&](size_t k) -> HighScoreText {
    return item ? HighScoreText(boardNumber(item->score[k])) : std::nullopt;
  };
  const auto filter = [&](size_t k) -> HighScoreText {
    return item ? HighScoreText(item->filter[k]) : std::nullopt;
  };
  // Codes 2 to 4, 9 to 15 and 19 to 21 are headings and ignore the row; the other known codes read
  // the row. Scores and names are split over two code ranges each, so the offset changes between
  // them: code 8 gives score[3], and code 16 carries on with score[4].
  switch (code) {
    case 0:
      return item ? HighScoreText(boardNumber(item->rank)) : std::nullopt;
    case 1:
      return item ? HighScoreText(item->playarName) : std::nullopt;
    case 2:
    case 3:
    case 4:
      return boardInfoText(info.ScoreName[size_t(code - 2)]);
    case 5:
    case 6:
    case 7:
    case 8:
      return score(size_t(code - 5));
    case 9:
    case 10:
    case 11:
      return boardInfoText(info.filterName[size_t(code - 9)]);
    case 12:
    case 13:
    case 14:
    case 15:
      // Carries on from codes 2 to 4: code 12 gives ScoreName[3] and code 15 gives ScoreName[6].
      return boardInfoText(info.ScoreName[size_t(code - 9)]);
    case 16:
    case 17:
    case 18:
      return score(size_t(code - 12));
    case 19:
    case 20:
    case 21:
      // Carries on from codes 9 to 11: code 19 gives filterName[3] and code 21 gives
      // filterName[5].
      return boardInfoText(info.filterName[size_t(code - 16)]);
    case 22:
    case 23:
    case 24:
    case 25:
    case 26:
    case 27:
      return filter(size_t(code - 22));
    default:
      return std::nullopt;
  }
}

// ---- Closing

void HighScoreFilterPanel::backButtonAction() {
  if (closing_) return;  // one close, one notice to the host
  closing_ = true;
  boardService().RelaodStartMax1();
  RUVUtil::animateRUVView(*this, VazavuDeruded::getreverseTransitionEffect(),
                          VazavuDeruded::getTransitionDelay());
  // Waits as long as the transition is set to take, so the panel is not removed in the middle of
  // its animation.
  platform::RunLoop::main().addTimer(
      VazavuDeruded::getTransitionDelay(),
      platform::whileAlive(this, [this] { giveBackNotification(); }));
}

void HighScoreFilterPanel::giveBackNotification() {
  // Leaving the superview may drop the last other reference, and members are still used below.
  auto keep = shared_from_this();
  removeFromSuperview();
  if (dataArray_) dataArray_->clear();
  // init sets the flag to false, so the host is told unless the flag was set to true later.
  if (!openedFromRUVView_)
    platform::NotificationCenter::defaultCenter().postNotification(kRUVShowBoxNotification);
  // Ends the sub-beacon that init started under the same name.
  if (VazavuDeruded* sdk = VazavuDeruded::sharedVazavuDeruded())
    sdk->endSubBeaconWithName(kBeaconName);
  // The model outlives the panel, so its score data is released here and not left for the next
  // board to find.
  RUVModelController::sharedInstance().releaseHighScoresObject();
  RUVModelController::sharedInstance().releaseCacheBestScores();
}

void HighScoreFilterPanel::touchesBegan(const platform::TouchSet& touches,
                                        const platform::Event& event) {
  if (myView_) myView_->touchesBegan(touches, event);
}

}  // namespace ombrix
