/*
 * Runs the dialog that sends a player's score online, as a set of pages swapped inside one panel
 * image. The pages are created empty, filled the first time they are needed and marked with tag 1,
 * and showPage puts one in place of another. A submission goes from the name check to the progress
 * page and on to RUVShadow; the answer comes back as a notification, whose handler picks the next
 * page. setParams has to come before initFirstView, because the first page's challenge text is set
 * just once.
 */
#include "VazavuDeruded/HighScores/ShowSubmitHighScoreBox.h"

#include <algorithm>
#include <string>

#include "VazavuDeruded/Core/RUVShadow.h"
#include "VazavuDeruded/Core/VazavuDeruded.h"
#include "VazavuDeruded/GenericViews/customUI/RUVGenericButtons.h"
#include "VazavuDeruded/HighScores/HighScoreFilterPanel.h"
#include "VazavuDeruded/Models/RUVModelController.h"
#include "VazavuDeruded/Skins/RUVSettings.h"
#include "VazavuDeruded/Utility/GlobalUtil/RUVUtil.h"
#include "VazavuDeruded/WebService/RUVServiceNotificationNames.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/WeakFactory.h"

namespace ombrix {

namespace {

using platform::Rect;
using platform::String;
namespace names = RUVServiceNotificationNames;

// ASCII letters and digits, hyphen and space. "Ann 2" passes nameCheck, while "Ann_2" and "Zoë"
// are refused.
constexpr std::u16string_view kAllowedNameCharacters =
    u"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz1234567890- ";

// Blanks and tabs off both ends (line ends stay).
String trimBlanks(const String& text) {
  const auto blank = [](char16_t c) { return c == u' ' || c == u'\t'; };
  // The end bound is exclusive. For "  Al " begin moves to 2 and end from 5 to 4, so substr(2, 2)
  // gives "Al". On text that is all blanks the first loop runs up to end, the second has nothing
  // left to do, and the result is empty.
  size_t begin = 0, end = text.size();
  while (begin < end && blank(text[begin])) ++begin;
  while (end > begin && blank(text[end - 1])) --end;
  return text.substr(begin, end - begin);
}

// Works on its own copy and changes A to Z only, which is enough for finding "timeout" in a server
// message whatever its case.
String lowerAscii(String text) {
  for (char16_t& c : text)
    if (c >= u'A' && c <= u'Z') c = char16_t(c - u'A' + u'a');
  return text;
}

void postHostNotice(const char16_t* name) {
  platform::NotificationCenter::defaultCenter().postNotification(name);
}

}  // namespace

// The box has to be owned by a shared_ptr, since removeMeFromSuperView calls shared_from_this.
std::shared_ptr<ShowSubmitHighScoreBox> ShowSubmitHighScoreBox::initWithFrame(const Rect& frame) {
  return std::make_shared<ShowSubmitHighScoreBox>(frame);
}

// The view itself covers 320 by 480 and is clear; the visible box is the panel image inside it.
// The caller's height is replaced by kBoxHeight, so a frame of 280 by 300 gives a box of 280 by
// 260. boxFrame_ then stays as the resting place that moveBox returns to.
ShowSubmitHighScoreBox::ShowSubmitHighScoreBox(const Rect& frame)
    : RUVSubmitHighScoreScreen(Rect{0, 0, 320, 480}) {
  boxFrame_ = frame;
  boxFrame_.size.height = kBoxHeight;
  setBackgroundColor(platform::Color::clear());
  backGroundImage_ = std::make_shared<platform::ImageView>(boxFrame_);
  backGroundImage_->setImage(RUVSettings::getBackPanelImage280_300());
  // The name field and the buttons sit inside the image view, so it has to let touches through to
  // them.
  backGroundImage_->setUserInteractionEnabled(true);
  addSubview(backGroundImage_);
  // Pages are children of the panel, so they start at 0,0 and not at the box's own origin.
  const Rect page{0, 0, boxFrame_.size.width, boxFrame_.size.height};
  for (auto* view : {&firstView_, &progressView_, &serverNetErrorView_, &successMsgView_,
                     &failureMsgView_, &successChallangeView_, &failureChallangeView_})
    *view = std::make_shared<platform::View>(page);
}

ShowSubmitHighScoreBox::~ShowSubmitHighScoreBox() {
  // The field was given a plain pointer to this box and can be held elsewhere through playerTxt(),
  // so the pointer is cleared before the box goes.
  removeObservers();
  if (playerTxt_) playerTxt_->setDelegate(nullptr);
  if (alert_) alert_->setDelegate(nullptr);
}

// Keeps the parameters for send and also copies the six filters into the SDK-wide filter record,
// where they replace what was there.
void ShowSubmitHighScoreBox::setParams(const RUVSubmitHighScoreParams& params) {
  params_ = params;
  RUVFiltersValueInfo& shared = VazavuDeruded::getFiltersValueInfo();
  shared.filter1 = params.filters[0];
  shared.filter2 = params.filters[1];
  shared.filter3 = params.filters[2];
  shared.filter4 = params.filters[3];
  shared.filter5 = params.filters[4];
  shared.filter6 = params.filters[5];
}

// Buttons at the bottom of a page, listed top to bottom, stacked upwards from 10 points
// above the page's bottom edge.
void ShowSubmitHighScoreBox::addButtons(
    platform::View& page, std::initializer_list<std::pair<const char16_t*, Action>> buttons) {
  // Walks the list backwards, from the lowest button up. With a page 260 high and buttons 40 high,
  // the last one listed lands at 260 - 40 - 10 = 210 and the one before it at 210 - 40 - 1 = 169.
  float lowerY = page.frame().size.height;
  bool lowest = true;
  for (auto it = std::rbegin(buttons); it != std::rend(buttons); ++it) {
    auto button = ShowBoxButton::initWithLocation(1, 0);
    button->setTitle(it->first);
    const float height = button->frame().size.height;
    lowerY = lowest ? page.frame().size.height - height - 10 : lowerY - height - 1;
    lowest = false;
    button->changeY(lowerY);
    const Action action = it->second;
    // The button may outlive the box, so whileAlive guards the call through this.
    button->addTarget(
        this, platform::whileAlive(this, [this, action](platform::Control&) { (this->*action)(); }),
        platform::ControlEvents::TouchUpInside);
    page.addSubview(button);
  }
  // Marks the page as filled. The fill methods test this tag, so addButtons must run once per
  // page, as the last step of filling it.
  page.setTag(1);
}

// Starts the usage beacon that removeMeFromSuperView ends under the same name. A page that is
// already filled is left alone, so a name typed into it is kept.
void ShowSubmitHighScoreBox::initFirstView() {
  if (VazavuDeruded* sdk = VazavuDeruded::sharedVazavuDeruded())
    sdk->startSubBeaconWithName(kBeaconName, true);
  if (firstView_->tag() == 1) return;
  fillFirstView();
  showPage(firstView_);
}

void ShowSubmitHighScoreBox::fillFirstView() {
  platform::View& page = *firstView_;
  page.addSubview(
      RUVUtil::getCenteredImageViewWithImg(RUVSettings::getSubmitBoxTitleImg(), page, 15));
  page.addSubview(ShowBoxLabel::initAutoFitLabelWithText(u"Player:", 20, 72));
  playerTxt_ = std::make_shared<platform::TextField>(Rect{90, 72, 160, 30});
  playerTxt_->setBorderStyle(platform::TextBorderStyle::RoundedRect);
  playerTxt_->setReturnKeyType(platform::ReturnKeyType(9));
  playerTxt_->setContentVerticalAlignment(platform::ControlContentVerticalAlignment::Center);
  playerTxt_->setDelegate(this);
  const auto& account = RUVModelController::sharedInstance().rezizaUserAccountObj();
  const String stored =
      platform::UserDefaults::standardUserDefaults().stringForKey(kLastPlayerNameKey);
  // An account whose friendly name is empty counts as no account here, and the stored name is
  // used.
  playerTxt_->setText(account && !account->friendlyName.empty() ? account->friendlyName : stored);
  page.addSubview(playerTxt_);
  auto prompt = ShowBoxLabel::initCenterPromptForView(page, 95);
  prompt->setText(params_.challengeId.empty()
                      ? String()
                      : String(u"To complete this challenge you must submit your score online"));
  page.addSubview(prompt);
  addButtons(page, {{u"Submit Online", &ShowSubmitHighScoreBox::submitOnlineAction},
                    {u"Cancel", &ShowSubmitHighScoreBox::okAction}});
}

// Builds the page once and returns early afterwards, so callers start the spinner themselves: by
// then an earlier cancel or reply may have stopped it.
void ShowSubmitHighScoreBox::initProgressView() {
  if (progressView_->tag() == 1) return;
  platform::View& page = *progressView_;
  auto prompt = ShowBoxLabel::initCenterPromptForView(page, 25);
  prompt->setText(u"Submitting...");
  page.addSubview(prompt);
  // Serves as both x and y. For a box 280 wide it is 120, which centres the 40-point spinner
  // across the page.
  const float at = boxFrame_.size.width / 2 - 20;
  progressIndicator_ = std::make_shared<platform::ActivityIndicatorView>(
      platform::ActivityIndicatorViewStyle::WhiteLarge);
  progressIndicator_->setFrame(Rect{at, at, 40, 40});
  progressIndicator_->startAnimating();
  page.addSubview(progressIndicator_);
  addButtons(page, {{u"Cancel", &ShowSubmitHighScoreBox::cancelAction}});
}

// Both reply handlers call this before they touch errorLabelTxt_ or failureLabel_, because those
// labels do not exist until their pages are filled here. Each page has its own tag test, so a
// second reply reuses the pages.
void ShowSubmitHighScoreBox::initResponseReturnViews() {
  if (progressIndicator_) progressIndicator_->stopAnimating();
  progressView_->removeFromSuperview();
  if (serverNetErrorView_->tag() != 1) {
    errorLabelTxt_ = ShowBoxLabel::initCenterPromptForView(*serverNetErrorView_, 50);
    errorLabelTxt_->setText(kNetworkMessage);
    serverNetErrorView_->addSubview(errorLabelTxt_);
    addButtons(*serverNetErrorView_, {{u"Retry", &ShowSubmitHighScoreBox::retryAction},
                                      {u"Give Up", &ShowSubmitHighScoreBox::okAction}});
  }
  if (successMsgView_->tag() != 1) {
    auto prompt = ShowBoxLabel::initCenterPromptForView(*successMsgView_, 30);
    prompt->setText(u"Your score is submitted online.");
    prompt->setFont(platform::Font::boldSystemFont(14));
    successMsgView_->addSubview(prompt);
    addButtons(*successMsgView_,
               {{u"View High Scores", &ShowSubmitHighScoreBox::viewHighScoresAction},
                {u"Play Again", &ShowSubmitHighScoreBox::playAgainAction},
                {u"Main Menu", &ShowSubmitHighScoreBox::mainMenuBtnAction}});
  }
  if (failureMsgView_->tag() != 1) {
    failureLabel_ = ShowBoxLabel::initCenterPromptForView(*failureMsgView_, 50);
    failureLabel_->setText(
        u"Error Returned From Server reason might be entered player name's Profanity Issue or "
        u"connection time out!");
    failureMsgView_->addSubview(failureLabel_);
    addButtons(*failureMsgView_, {{u"OK", &ShowSubmitHighScoreBox::okAction}});
  }
  fillChallengePages();
}

void ShowSubmitHighScoreBox::fillChallengePages() {
  const auto prompt = [](platform::View& page, int32_t y, const char16_t* text) {
    auto label = ShowBoxLabel::initCenterPromptForView(page, y);
    label->setText(text);
    page.addSubview(label);
  };
  const auto buttons = [this](platform::View& page) {
    addButtons(page, {{u"Show Sweepstakes", &ShowSubmitHighScoreBox::sweepStakeAction},
                      {u"No, Not Now", &ShowSubmitHighScoreBox::notNowAction}});
  };
  if (successChallangeView_->tag() != 1) {
    const auto& outcome = RUVModelController::sharedInstance().getSubmitHighScoreReturnObj();
    platform::View& page = *successChallangeView_;
    prompt(page, 20, u"Congratulations! you have Won the challange");
    prompt(page, 135, u"Do you want to spent your tickets in Sweepstakes?");
    const auto number = [](int32_t n) { return platform::fromUtf8(std::to_string(n)); };
    // Without an outcome object both numbers are shown as 0.
    page.addSubview(ShowBoxLabel::initAutoFitLabelWithText(
        u"Tickets Won: " + number(outcome ? outcome->TicketsAwarded : 0), 30, 85));
    page.addSubview(ShowBoxLabel::initAutoFitLabelWithText(
        u"Day Rank:      " + number(outcome ? outcome->dayRank : 0), 30, 110));
    buttons(page);
  }
  if (failureChallangeView_->tag() != 1) {
    platform::View& page = *failureChallangeView_;
    prompt(page, 30, u"Sorry! you did not win any ticket.");
    prompt(page, 110, u"You can try again in different challange.");
    buttons(page);
  }
}

// Takes the old page out before the new one goes in, so pages do not pile up on the panel.
// currentView_ is null before the first page, and showing the current page again does not remove
// it first.
void ShowSubmitHighScoreBox::showPage(const std::shared_ptr<platform::View>& page) {
  if (currentView_ && currentView_ != page) currentView_->removeFromSuperview();
  backGroundImage_->addSubview(page);
  currentView_ = page;
}

void ShowSubmitHighScoreBox::moveBox(const Rect& frame) {
  // The block captures the frame by reference, so it relies on animate running it before the call
  // returns.
  platform::View::animate(kMoveSeconds, [&] { backGroundImage_->setFrame(frame); });
}

// Lifts the panel to 5 points from the top while the name is edited. boxFrame_ is not changed, so
// nameCheck and cancelAction can put the panel back.
bool ShowSubmitHighScoreBox::textFieldShouldBeginEditing(platform::TextField&) {
  moveBox(Rect{boxFrame_.origin.x, 5, boxFrame_.size.width, boxFrame_.size.height});
  return true;
}

void ShowSubmitHighScoreBox::refuse(const String& message, const String& button) {
  alert_ = showHighScoreAlert(u"Invalid Player Name", message, nullptr, button);
}

// Refuses with an alert, or ends editing, lowers the box and returns true. The empty and character
// tests use the name without its outer blanks; the length test counts the field's full text. Both
// the Return key and submitOnlineAction come through here.
bool ShowSubmitHighScoreBox::nameCheck(platform::TextField& field) {
  const String& text = field.text();
  const String trimmed = trimBlanks(text);
  if (trimmed.empty()) {
    refuse(u"Only alpabets, digits and hyphen character is allowed ", u" OK ");
    return false;
  }
  if (!std::all_of(trimmed.begin(), trimmed.end(), [](char16_t c) {
        return kAllowedNameCharacters.find(c) != std::u16string_view::npos;
      })) {
    refuse(u"Only Alpabets, digits and hyphen character is allowed", u" OK ");
    return false;
  }
  if (text.size() >= 2 && text.size() <= 10) {
    field.resignFirstResponder();
    moveBox(boxFrame_);
    return true;
  }
  // Empty names were refused above, so a length of 10 or less can only be 1 here; anything else is
  // 11 or more.
  if (text.size() <= 10)
    refuse(u"Enter at least 2 characters", u" Ok ");
  else
    refuse(u"Enter 10 characters at max", u" OK ");
  return false;
}

// Return only checks the name and closes the keyboard; sending waits for the Submit Online button.
bool ShowSubmitHighScoreBox::textFieldShouldReturn(platform::TextField& field) {
  return nameCheck(field);
}

// Observers are set before the request goes out, so that an early reply is not missed. The score
// is put together afresh from params_ and the name field, so a retry sends the same filters and
// scores.
void ShowSubmitHighScoreBox::send() {
  addObservers();
  RUVWebServiceInterface::SubmitHighScore score;
  for (size_t i = 0; i < 6; ++i) score.filters[i] = params_.filters[i];
  for (size_t i = 0; i < 7; ++i) score.scores[i] = params_.scores[i];
  score.screenShot = params_.screenShot;
  score.scoreVerification = params_.scoreVerification;
  score.playerName = playerTxt_ ? playerTxt_->text() : String();
  score.challengeId = params_.challengeId;
  RUVShadow::sharedInstance().showSubmitHighScores(score);
}

void ShowSubmitHighScoreBox::submitOnlineAction() {
  if (!playerTxt_) return;
  // Trimming is written back to the field first, so the check, the stored name and send all use
  // the same text: " Ann " becomes "Ann" everywhere.
  playerTxt_->setText(String(platform::trimWhitespaceAndNewlines(playerTxt_->text())));
  if (!nameCheck(*playerTxt_)) return;
  initProgressView();
  showPage(progressView_);
  progressIndicator_->startAnimating();
  // Saved before the reply is known, so the name is remembered even if the submission fails.
  platform::UserDefaults::standardUserDefaults().setObject(platform::Value(playerTxt_->text()),
                                                           kLastPlayerNameKey);
  send();
  moveBox(boxFrame_);
}

// Stops listening rather than calling the request off: a score already sent can still reach the
// server.
void ShowSubmitHighScoreBox::cancelAction() {
  removeObservers();
  if (progressIndicator_) progressIndicator_->stopAnimating();
  showPage(firstView_);
  moveBox(boxFrame_);
}

// The error page has no name field, so the name goes out as it stands, without another nameCheck.
void ShowSubmitHighScoreBox::retryAction() {
  initProgressView();
  showPage(progressView_);
  progressIndicator_->startAnimating();
  send();
}

void ShowSubmitHighScoreBox::menuAction() {
  if (currentView_) currentView_->removeFromSuperview();
  removeObservers();
  showPage(firstView_);
}

// Removing the box may drop its last reference once the call returns, so what follows must not
// touch members; releasing the outcome goes through the shared controller only.
void ShowSubmitHighScoreBox::closeWithNotice() {
  postHostNotice(kRUVShowBoxNotification);
  removeMeFromSuperView();
  RUVModelController::sharedInstance().releaseSubmitHighScoreReturnObj();
}

void ShowSubmitHighScoreBox::okAction() {
  closeWithNotice();
}

void ShowSubmitHighScoreBox::notNowAction() {
  closeWithNotice();
}

// The box is removed before the notice here, while playAgainAction posts first. Nothing after the
// removal uses a member.
void ShowSubmitHighScoreBox::mainMenuBtnAction() {
  removeMeFromSuperView();
  postHostNotice(kRUVMainMenuEventNotification);
}

void ShowSubmitHighScoreBox::playAgainAction() {
  postHostNotice(kRUVPlayGameAgainEventNotification);
  removeMeFromSuperView();
}

void ShowSubmitHighScoreBox::viewHighScoresAction() {
  auto board = HighScoreFilterPanel::initWithFrame(Rect{0, 0, 320, 480}, params_.filters);
  board->setOpenedFromRUVView(true);
  addSubview(board);
  // Starts just below the 480-point view and slides up to 0. The board is a child of this box, so
  // the box stays in place underneath it.
  board->setFrame(Rect{0, 480, 320, 480});
  platform::View::animate(kBoardSlideSeconds, [&] { board->setFrame(Rect{0, 0, 320, 480}); });
}

void ShowSubmitHighScoreBox::removeMeFromSuperView() {
  auto keep = shared_from_this();  // the superview may hold the last reference
  if (VazavuDeruded* sdk = VazavuDeruded::sharedVazavuDeruded())
    sdk->endSubBeaconWithName(kBeaconName);
  removeFromSuperview();
}

void ShowSubmitHighScoreBox::addObservers() {
  // Clearing first keeps a retry from registering twice and handling one reply two times.
  removeObservers();
  // The OK and error notices share one handler, because it decides by the failure message and not
  // by the notice's name.
  for (const char16_t* name : {names::kSubmitHighScoreOk, names::kSubmitHighScoreError})
    observers_.add(name, platform::whileAlive(this, [this](const platform::Notification&) {
                     submitHighScoresReturnAction();
                   }));
  observers_.add(names::kSubmitHighScoreNoData,
                 platform::whileAlive(
                     this, [this](const platform::Notification&) { netConnectionErrorAction(); }));
}

void ShowSubmitHighScoreBox::removeObservers() {
  observers_.clear();
}

// A failure message that is a string decides between the two error pages. "Request TimeOut"
// contains "timeout" once lowered and leads to the page with Retry; "Name rejected" leads to the
// page that offers only OK.
void ShowSubmitHighScoreBox::submitHighScoresReturnAction() {
  removeObservers();
  const auto& outcome = RUVModelController::sharedInstance().getSubmitHighScoreReturnObj();
  initResponseReturnViews();
  const platform::Value failure = outcome ? outcome->submitHighScoreFailMessage : platform::Value();
  if (!failure.isString()) {
    showPage(successMsgView_);
    postHostNotice(kRUVSuccessNotification);
  } else if (lowerAscii(failure.string()).find(u"timeout") != String::npos) {
    errorLabelTxt_->setText(u"Connection Timeout");
    showPage(serverNetErrorView_);
  } else {
    failureLabel_->setText(u"The player name you choose was not accepted");
    showPage(failureMsgView_);
  }
}

void ShowSubmitHighScoreBox::netConnectionErrorAction() {
  initResponseReturnViews();
  // The label is shared with the timeout case, so its text is set again in case an earlier reply
  // left "Connection Timeout" there.
  errorLabelTxt_->setText(kNetworkMessage);
  showPage(serverNetErrorView_);
  removeObservers();
}

}  // namespace ombrix
