// The screens the application opens for a page's actions, each answering the page that asked:
// the selector, the date picker, the calling-code picker, the input boxes, the image picker
// over the saved-photos album, and the chat-group invitation.
#include "tests/support/TestPrelude.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "app/ShellWebServices.h"
#include "core/MainTab.h"
#include "core/OmbrixAppDelegate.h"
#include "messaging/IMController.h"
#include "platform/ui/Button.h"
#include "platform/ui/SavedPhotosAlbum.h"
#include "tests/web/pages/PageControllerFixture.h"
#include "web/pages/PageScreens.h"

namespace {

using platform::String;
using platform::Value;
using ::testing::Contains;

class PageScreensTest : public pagetest::PageControllerFixture {
 protected:
  void SetUp() override {
    PageControllerFixture::SetUp();
    // The application's state (its send queue above all) starts fresh and goes with the test.
    ombrix::resetOmbrixForTesting();
    // The empty weak pointer stands for having no main screens. `made` is shared with the shell,
    // so a test can put a messenger in it later and the shell will see it.
    shell = std::make_shared<ombrixapp::ShellWebServices>(std::weak_ptr<ombrixapp::ShellScreens>(),
                                                          std::make_shared<ombrix::AdViews>(),
                                                          nullptr, made);
    // Set before `open()`, so the page opens with this client and shell already in place.
    ombrix::PAdvancedWebViewController::setEnvironment({&client_, shell});
    open(*controller);
    // Drops whatever the host recorded while the page opened, leaving only what the test itself
    // causes.
    topHost().clearRecords();
  }
  void TearDown() override {
    // The picker's state is static and would carry over into the next test. The base is torn down
    // last, the reverse of `SetUp()`.
    platform::ImagePickerController::resetForTesting();
    ombrix::resetOmbrixForTesting();
    PageControllerFixture::TearDown();
  }
  // Gives null when the top screen is of another type, for example when nothing was pushed and the
  // page itself is still on top, so callers assert the result before using it.
  template <class Screen>
  Screen* pushed() {
    return dynamic_cast<Screen*>(navigation->topViewController());
  }
  std::vector<std::string> scripts() { return scriptsOf(top()); }

  // The messenger as the shell keeps what it made.
  std::shared_ptr<ombrixapp::MadeServices> made = std::make_shared<ombrixapp::MadeServices>();
  std::shared_ptr<ombrixapp::ShellWebServices> shell;
};

// In the first two links the part after `~` is looked up in the host and gives the screen's JSON
// settings. In `showcountry~pickCode` it is the name of the page function to call.
TEST_F(PageScreensTest, PickersAnswerThePageAndGoBackToIt) {
  // `valueid` is the page expression that receives the chosen value and `action` the function
  // called with it, so choosing B (value 2) must run both `f.v=2` and `picked(2)`.
  topHost().setAnswer(u"sel",
                      u"{\"title\":\"Pick\",\"action\":\"picked\",\"valueid\":\"f.v\","
                      u"\"options\":[{\"text\":\"A\",\"value\":1},{\"text\":\"B\",\"value\":2}]}");
  // Year, month and day are page expressions, not values. The picker reads them for its starting
  // date, here 1990-7-15, and assigns the saved date to the same expressions.
  topHost().setAnswer(u"dp",
                      u"{\"title\":\"Birthday\",\"year\":\"f.y\",\"month\":\"f.m\","
                      u"\"day\":\"f.d\"}");
  topHost().setAnswer(u"f.y", u"1990");
  topHost().setAnswer(u"f.m", u"7");
  topHost().setAnswer(u"f.d", u"15");
  click(u"ombrix://createselector~sel");
  auto* selector = pushed<ombrix::PageSelectScreen>();
  ASSERT_TRUE(selector);
  EXPECT_EQ(selector->title(), u"Pick");
  selector->webSelectorViewOptionSelectedIndex(
      selector->selectorView(),
      Value(platform::Dictionary{{Value(u"text"), Value(u"B")}, {Value(u"value"), Value(2)}}), 1);
  settle();
  EXPECT_THAT(scripts(), Contains("f.v=2"));
  EXPECT_THAT(scripts(), Contains("picked(2)"));
  EXPECT_EQ(navigation->topViewController(), controller.get());

  click(u"ombrix://createdatepicker~dp");
  auto* date = pushed<ombrix::PageDatePickerScreen>();
  ASSERT_TRUE(date);
  EXPECT_EQ(date->title(), u"Birthday");
  EXPECT_EQ(date->dateComponents(), (platform::DateComponents{1990, 7, 15}));
  date->setDateComponents({2001, 2, 3});
  date->saveItemAction();
  settle();
  // Numbers are written back without padding: day 3 gives `f.d=3`, not `f.d=03`.
  EXPECT_THAT(scripts(), Contains("f.y=2001"));
  EXPECT_THAT(scripts(), Contains("f.d=3"));
  EXPECT_EQ(navigation->topViewController(), controller.get());

  click(u"ombrix://showcountry~pickCode");
  // Unlike the selector and date picker, this one is presented modally, so it is found on the
  // controller and not on the navigation stack.
  auto* country = dynamic_cast<ombrix::PageCountryPicker*>(controller->modalViewController().get());
  ASSERT_TRUE(country);
  country->view();
  country->tableViewDidSelectRowAtIndexPath(*country->tableView(), {0, 0});
  settle();
  // Built from the picker's own first row, so the test doesn't depend on which country heads the
  // list. The country comes first, then its code, each in single quotes.
  const std::string picked = "pickCode('" + platform::toUtf8(country->countries()[0]) + "', '" +
                             platform::toUtf8(country->codes()[0]) + "')";
  EXPECT_THAT(scripts(), Contains(picked));
  EXPECT_FALSE(controller->modalViewController());
}

TEST_F(PageScreensTest, InputBoxesHandTheTextBack) {
  topHost().setAnswer(u"kb",
                      u"{\"title\":\"Nick\",\"initValue\":\"me\",\"callback\":\"nick\","
                      u"\"id\":\"n1\"}");
  topHost().setAnswer(u"mk",
                      u"{\"initValue\":\"long\",\"actionbtn\":\"Post\","
                      u"\"callback\":\"story\",\"id\":\"s\"}");
  click(u"ombrix://showkeyboard~kb");
  // Input boxes are laid over the page as subviews, so neither the navigation stack nor the modal
  // controller would show them.
  ombrix::PageInputView* box = nullptr;
  for (const auto& view : controller->view()->subviews())
    if (auto* found = dynamic_cast<ombrix::PageInputView*>(view.get())) box = found;
  ASSERT_TRUE(box);
  EXPECT_EQ(box->titleLabel().text(), u"Nick");
  EXPECT_EQ(box->textField().text(), u"me");
  // Replaces the initial `me`, so the callback must carry the edited text, after the `id` from the
  // settings.
  box->textField().setText(u"Zed");
  box->buttonClicked();
  settle();
  EXPECT_THAT(scripts(), Contains("nick('n1', 'Zed')"));

  click(u"ombrix://showmultiplelineinput~mk");
  ombrix::PageMultipleLineInputView* lines = nullptr;
  for (const auto& view : controller->view()->subviews())
    if (auto* found = dynamic_cast<ombrix::PageMultipleLineInputView*>(view.get())) lines = found;
  ASSERT_TRUE(lines);
  EXPECT_EQ(lines->doneBtn().title(), u"Post");
  // The text is left alone here, so the initial value `long` is what comes back.
  lines->buttonClicked(lines->doneBtn());
  settle();
  EXPECT_THAT(scripts(), Contains("story('s', 'long')"));
}

// No camera and an empty album: no picker. A picture in the album: the library's picker, and
// the picked picture is uploaded by the page.
TEST_F(PageScreensTest, PhotoUploadPicksFromTheAlbum) {
  click(u"ombrix://uploadphoto");
  EXPECT_FALSE(controller->modalViewController());
  // Four bytes per pixel: 64 * 48 * 4 = 12288 bytes, every channel 120.
  std::vector<uint8_t> rgba(64 * 48 * 4, 120);
  ASSERT_TRUE(
      platform::SavedPhotosAlbum::saveImage(*platform::Image::fromRGBA(64, 48, rgba.data())));
  click(u"ombrix://uploadphoto");
  auto* picker = dynamic_cast<ombrix::PageImagePicker*>(controller->modalViewController().get());
  ASSERT_TRUE(picker);
  EXPECT_TRUE(picker->allowsImageEditing());
  // Empties the client's list so that the single message counted below can only come from the
  // picked photo.
  client_.clearSent();
  ASSERT_TRUE(picker->pickPhotoAtIndex(0));
  settle();
  const platform::Array sent = client_.sent();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0][0], Value(57));
  EXPECT_TRUE(sent[0][1].isData());
  EXPECT_FALSE(controller->modalViewController());
}

// The address book's picker: one number answers at once, several go on to the numbers, none
// or Cancel only close it.
TEST_F(PageScreensTest, ThePeoplePickerAnswersWithAChosenNumber) {
  // The messenger is registered twice, in the shell's kept services and in the application's. The
  // picker's people come from this messenger's address book.
  auto im = std::make_shared<ombrix::IMController>();
  made->keptMessenger.keep(im);
  ombrix::ombrix().services().setIm(im);
  const auto person = [&](const char16_t* name, std::vector<const char16_t*> numbers) {
    auto p = platform::AddressBook::createPerson();
    p->setValue(platform::PersonProperty::FirstName, name);
    std::vector<platform::LabeledValue> phones;
    for (const char16_t* n : numbers) phones.push_back({platform::kPersonPhoneMobileLabel, n});
    p->setMultiValue(platform::PersonMultiProperty::Phone, phones);
    im->addressBook().addRecord(p);
  };
  person(u"One", {u"+1 555 0100"});
  person(u"Two", {u"5550101", u"5550102"});
  person(u"None", {});
  const auto picker = [&] {
    click(u"ombrix://showaddressbook");
    return dynamic_cast<ombrix::PagePeoplePicker*>(controller->modalViewController().get());
  };
  // Counts matching scripts over the whole test, so the total grows from 1 to 2. `+1 555 0100`
  // contains `5550` only once its spaces are removed, so the first count also shows that the page
  // gets the number without them.
  const auto answers = [&] {
    const auto all = scripts();
    return std::count_if(all.begin(), all.end(),
                         [](const std::string& s) { return s.find("5550") != std::string::npos; });
  };

  auto* shown = picker();
  ASSERT_TRUE(shown);
  ASSERT_EQ(shown->people().size(), 3u);
  shown->selectPersonAtIndex(0);
  settle();
  EXPECT_EQ(answers(), 1);
  EXPECT_FALSE(controller->modalViewController());

  // Rows are tapped: the person's row gives way to the numbers' rows.
  const auto tapRow = [](platform::ViewController& screen, size_t row) {
    // A fatal assertion leaves only this lambda, which must return void for it to compile. It also
    // keeps the index below within range.
    ASSERT_GT(screen.view()->subviews().size(), row);
    static_cast<platform::Button&>(*screen.view()->subviews()[row])
        .sendActionsForControlEvents(platform::ControlEvents::TouchUpInside);
  };
  shown = picker();
  ASSERT_TRUE(shown);
  tapRow(*shown, 1);
  EXPECT_TRUE(controller->modalViewController());  // on to the numbers
  EXPECT_EQ(shown->phones(), (std::vector<String>{u"5550101", u"5550102"}));
  ASSERT_EQ(shown->view()->subviews().size(), 2u);
  // The same row index now means the second number, because the rows were replaced.
  tapRow(*shown, 1);
  settle();
  EXPECT_EQ(answers(), 2);
  EXPECT_FALSE(controller->modalViewController());

  shown = picker();
  shown->selectPersonAtIndex(2);
  EXPECT_FALSE(controller->modalViewController());
  picker()->cancel();
  EXPECT_FALSE(controller->modalViewController());
  EXPECT_EQ(answers(), 2);
  ombrix::ombrix().services().setIm(nullptr);
}

TEST_F(PageScreensTest, TheChatGroupInvitationIsTheGroupsMemberEditor) {
  auto im = std::make_shared<ombrix::IMController>();
  made->keptMessenger.keep(im);
  ombrix::ombrix().services().setIm(im);
  // This local hides the fixture's `made` from here on, so the messenger has to be kept in the
  // fixture's one before this line.
  const auto made = shell->newChatGroupInviteController(u"8", u"Club");
  auto* editor = dynamic_cast<ombrixapp::PageChatGroupInvite*>(made.get());
  ASSERT_TRUE(editor);
  EXPECT_EQ(editor->group()->groupId(), 8);
  EXPECT_EQ(editor->group()->name(), u"Club");
  // Shown, it asks for the members once.
  navigation->pushViewController(made, false);
  // The screen is shown, popped and shown again, yet the send queue must hold one request, not
  // two.
  settle();
  navigation->popViewControllerAnimated(false);
  navigation->pushViewController(made, false);
  settle();
  EXPECT_EQ(ombrix::ombrix().sendQueue().count(), 1);
  // An id must be a positive number made of digits alone. The last one has ten digits and is
  // refused although it would fit in 32 bits.
  for (const char16_t* bad : {u"", u"0", u"x8", u"-8", u"1234567890"})
    EXPECT_FALSE(shell->newChatGroupInviteController(bad, u"Club")) << platform::toUtf8(bad);
  // No reply will come: the editor stops waiting for it, so the routes let go of it now and
  // not when the process ends.
  ombrix::ombrixClient().removeCmdDelegate(editor);
  ombrix::ombrix().services().setIm(nullptr);
}

// The shell reaches live page controllers by unique id (an upload's reply) and sets the main
// tab bar's badges by position.
TEST_F(PageScreensTest, TheShellReachesPagesAndTabBadges) {
  ombrixapp::ShellPageControllers pages{std::weak_ptr<ombrixapp::ShellScreens>()};
  EXPECT_FALSE(pages.homes());  // no main screens
  std::shared_ptr<ombrix::PageControllerHandle> mine;
  // Other pages may be live too, so the handle is matched by unique id and not by position.
  for (const auto& handle : pages.instances())
    if (handle->uniqueId() == controller->uniqueId()) mine = handle;
  ASSERT_TRUE(mine);
  // The second argument is what reaches the page, as `photouploaded(7)`.
  mine->imageUploaded(1193041, 7);
  settle();
  EXPECT_THAT(scripts(), Contains("photouploaded(7)"));

  auto tabs = std::make_shared<platform::TabBarController>();
  tabs->setViewControllers(
      {std::make_shared<platform::ViewController>(), std::make_shared<platform::ViewController>()});
  // The tab bar is fetched through the callback. The lambda captures `tabs` by reference, so
  // `tabs` is declared first and outlives `badges`.
  ombrixapp::ShellTabBadges badges([&] { return tabs.get(); });
  badges.setBadgeValue(ombrix::kTabHome, u"4");
  badges.setBadgeValue(7, u"9");  // no such tab
  EXPECT_EQ(tabs->viewControllers()[1]->tabBarItem().badgeValue(), std::optional<String>(u"4"));
  badges.setBadgeValue(ombrix::kTabGames, u"1");
  badges.clearAllBadges();
  for (const auto& tab : tabs->viewControllers())
    EXPECT_EQ(tab->tabBarItem().badgeValue(), std::nullopt);
}

// A page's ad element gets the application's ad view of that type, placed by the page.
TEST_F(PageScreensTest, APageAdElementGetsTheApplicationsAdView) {
  class PlexaAd final : public ombrix::AdWrapperView {
   public:
    int32_t contentType() const override { return 3; }
    int32_t displayMode() const override { return mode; }
    void setDisplayMode(int32_t m) override { mode = m; }
    bool isAdViewAvailable() const override { return true; }
    void sizeThatFitsAdView(float& width, float& height) const override {
      width = 320;
      height = 50;
    }
    ombrix::AdWrapperViewDelegate* delegate() const override { return nullptr; }
    void setDelegate(ombrix::AdWrapperViewDelegate*) override {}
    std::shared_ptr<platform::View> view() override { return banner; }
    int32_t mode = 0;
    std::shared_ptr<platform::View> banner = std::make_shared<platform::View>();
  };
  class Ads final : public ombrix::AdViews {
   public:
    std::shared_ptr<PlexaAd> plexa = std::make_shared<PlexaAd>();

   protected:
    // Hands out the same instance for type 3, which lets the test inspect it through `plexa`;
    // other types get null.
    std::shared_ptr<ombrix::AdWrapperView> newAdView(int32_t type) override {
      return type == 3 ? plexa : nullptr;
    }
  };
  auto ads = std::make_shared<Ads>();
  ombrixapp::ShellWebServices services(std::weak_ptr<ombrixapp::ShellScreens>(), ads);
  EXPECT_EQ(services.newAdViewWithType(0), nullptr);
  auto page = services.newAdViewWithType(3);
  ASSERT_TRUE(page);
  EXPECT_EQ(page->contentType(), 3);
  // Compares addresses: the page must be given the ad's own banner view.
  EXPECT_EQ(&page->view(), ads->plexa->banner.get());
  // The page's constant and the ad view's are declared in separate classes; the mode set through
  // the first must arrive as the second.
  page->setDisplayMode(ombrix::PageAdView::kDisplayFloat);
  EXPECT_EQ(ads->plexa->mode, ombrix::AdWrapperView::kDisplayFloat);
}

}  // namespace
