// Page-created views: id routing, creation by type code, getters on unknown ids, frame
// fitting, the transition mapping, the property whitelist, the page-load sweep and the
// scripts the views call back with.
#include "tests/support/TestPrelude.h"

#include <gtest/gtest.h>

#include "core/OmbrixAppDelegate.h"
#include "platform/ui/Animation.h"
#include "platform/ui/Label.h"
#include "platform/ui/Window.h"
#include "tests/support/ConsoleCapture.h"
#include "tests/web/WebViewLayerSupport.h"
#include "uikit/OMXDialog.h"
#include "uikit/OmbrixWidget.h"
#include "web/OMXWebUIHelper.h"
#include "web/OmbrixWebScriptOperations.h"

namespace {

using ombrix::OMXPageViews;
using ombrix::OMXWebUIHelper;
using platform::String;
using platform::Value;
using platform::View;

// A page controller for the tests that owns the two things a page borrows from its controller: the
// registry behind "___c" ids and the navigation view. Tests read the members directly and compare
// them with where views actually ended up.
class RegistryPageController : public webtest::FakePageController {
 public:
  std::shared_ptr<OMXWebUIHelper> uiHelper() override { return registry; }
  View* navigationView() override { return navigation.get(); }
  std::shared_ptr<OMXWebUIHelper> registry = std::make_shared<OMXWebUIHelper>();
  // At 480 high this is taller than the fixture's 416 high web view, so a frame taken from the
  // wrong parent fails the size comparison as well as the superview one.
  std::shared_ptr<View> navigation = std::make_shared<View>(platform::Rect(0, 0, 320, 480));
};

// Gives each test a configured web view with a page URL, and reaches the page views through that
// view's script object, as the bridge operations do.
class PageViewsTest : public webtest::WebViewLayerFixture {
 protected:
  void SetUp() override {
    WebViewLayerFixture::SetUp();
    view = std::make_shared<ombrix::OmbrixWebView>(platform::Rect(0, 0, 320, 416));
    controller.configWebView(*view);
    view->setOmbrixURL(platform::URL::parse(u"http://h/iphone/page.html"));
  }
  void TearDown() override {
    // The application registry is reached through a static accessor and is not part of the
    // fixture, so views left under "___a" ids have to be cleared here or the next test could find
    // them. The web view goes next, while the base fixture is still set up.
    OMXWebUIHelper::application().clear();
    view.reset();
    WebViewLayerFixture::TearDown();
  }
  // Runs one bridge operation by its script name. The result is the operation's immediate answer;
  // the loop is drained afterwards, so work the operation queued has run before the caller
  // inspects any views.
  Value call(const char16_t* name, platform::Array args) {
    Value result = view->ombrixScript()->invokeScriptMethod(name, args);
    env.runUntilIdle();
    return result;
  }
  // Looked up again on each use instead of being stored, so the fixture holds no reference that
  // outlives the web view when TearDown resets it.
  OMXPageViews& views() { return OMXPageViews::of(*view->ombrixScript()); }

  RegistryPageController controller;
  std::shared_ptr<ombrix::OmbrixWebView> view;
};

// An activity view covers the page's web view for parent 0, and the controller's navigation
// view (the whole screen below the bar) for parent 1 or more.
TEST_F(PageViewsTest, ActivityViewsCoverThePageOrTheNavigationView) {
  const struct {
    const char16_t* id;
    int32_t parent;
    View* want;
  } cases[] = {
      {u"a0", 0, view.get()},
      {u"a1", 1, controller.navigation.get()},
      {u"a2", 2, controller.navigation.get()},
  };
  // Each row uses its own id, so a view placed by an earlier row cannot satisfy a later one.
  // Parents 1 and 2 must both end in the navigation view.
  for (const auto& c : cases) {
    call(u"activityViewCreate_style_position_", {Value(c.id), Value(0), Value(0)});
    call(u"activityViewShowOMT_parent_animated_", {Value(c.id), Value(c.parent), Value(0)});
    const auto shown = views().findView(ombrix::kViewTypeActivity, c.id);
    ASSERT_TRUE(shown) << c.parent;
    EXPECT_EQ(shown->superview(), c.want) << c.parent;
    // A frame is in the parent's coordinates, so covering the parent means equalling its bounds,
    // not its frame.
    EXPECT_EQ(shown->frame(), c.want->bounds()) << c.parent;
  }
}

TEST_F(PageViewsTest, IdsRouteToTheirRegistries) {
  testsupport::ConsoleCapture console;
  // The letter after the three underscores picks the registry: c for the controller's, a for the
  // application's. An id without the prefix stays with the page. A bare "___" has no letter to go
  // by and "___x1" has one that names no registry, and the two are refused with different
  // warnings.
  const struct {
    const char16_t* id;
    OMXWebUIHelper* registry;  // null: refused
    const char* warning;
  } cases[] = {
      {u"plain", &views().ownRegistry(), nullptr},
      {u"___c1", controller.registry.get(), nullptr},
      {u"___a1", &OMXWebUIHelper::application(), nullptr},
      {u"___", nullptr, "invalid viewId ___"},
      {u"___x1", nullptr, "invalid ___ viewId ___x1"},
  };
  for (const auto& c : cases) {
    // Cleared for each row so that a warning from an earlier refusal cannot satisfy a later one.
    console.clear();
    views().addView(ombrix::kViewTypeAlert, c.id, std::make_shared<View>());
    const bool found = views().findView(ombrix::kViewTypeAlert, c.id) != nullptr;
    EXPECT_EQ(found, c.registry != nullptr) << platform::toUtf8(c.id);
    if (c.registry != nullptr) {
      // The lookup above goes through the page's routing, which would also succeed if add and find
      // agreed on the wrong registry. Asking the expected registry directly rules that out.
      EXPECT_NE(c.registry->findView(ombrix::kViewTypeAlert, c.id), nullptr);
    } else {
      EXPECT_TRUE(console.contains(c.warning)) << c.warning;
    }
  }
  // Shared ids the page registered, including the refused one past the length test.
  EXPECT_EQ(views().sharedIds(), (std::set<String, std::less<>>{u"___a1", u"___c1", u"___x1"}));
  // Removal follows the same routing: it is asked of the page but must empty the entry in the
  // controller's registry.
  views().removeView(ombrix::kViewTypeAlert, u"___c1");
  EXPECT_EQ(controller.registry->findView(ombrix::kViewTypeAlert, u"___c1"), nullptr);
  // Type 10 with a plain id is the page's own web view.
  EXPECT_EQ(views().findView(ombrix::kViewTypeWebView, u"anything").get(), view.get());
}

// The application delegate's uiHelper hands out the registry that "___a" ids reach.
TEST_F(PageViewsTest, TheApplicationDelegatesUiHelperIsTheApplicationsRegistry) {
  ombrix::OmbrixAppDelegate& app = ombrix::ombrix();
  app.services().setUiHelperFactory([] { return OMXWebUIHelper::sharedApplication(); });
  auto shown = std::make_shared<View>();
  views().addView(ombrix::kViewTypeAlert, u"___a1", shown);
  // Without a parent here, the null superview expected below would hold even if nothing had been
  // detached.
  view->addSubview(shown);
  // Detaching and forgetting are separate steps. This call takes the view off its parent but keeps
  // the entry, so the id still finds it; clear() is what drops the entry.
  app.services().uiHelper()->removeAllFromSuperview();
  EXPECT_EQ(shown->superview(), nullptr);
  EXPECT_EQ(views().findView(ombrix::kViewTypeAlert, u"___a1"), shown);
  app.services().uiHelper()->clear();
  EXPECT_EQ(views().findView(ombrix::kViewTypeAlert, u"___a1"), nullptr);
  // Without a factory the getter still answers, with a registry that holds nothing.
  app.services().setUiHelperFactory(nullptr);
  ASSERT_NE(app.services().uiHelper(), nullptr);
  app.services().uiHelper()->clear();
}

TEST_F(PageViewsTest, CreateByTypeCode) {
  testsupport::ConsoleCapture console;
  // Code 10 is left out because looking it up with a plain id gives the page's own web view, which
  // would say nothing about creation. The message for 42 repeats the id and the code, hence "v42,
  // 42".
  const struct {
    int32_t type;
    const char* className;  // null: nothing created
    const char* warning;
  } cases[] = {
      {1, nullptr, "menu type should not be here"},
      {2, nullptr, "avatar bar type should not be here"},
      {3, "ActivityIndicatorView", nullptr},
      {4, nullptr, "activity type should not be here"},
      {5, nullptr, "exchangechips type should not be here"},
      {6, nullptr, "horibar type should not be here"},
      {7, "OMXWebSelectorDialog", nullptr},
      {8, "PSimpleAlertView", nullptr},
      {9, "OBLoginButton", nullptr},
      {11, "PSimpleInputView", nullptr},
      {12, "PSimpleMultipleLineInputView", nullptr},
      {42, nullptr, "Unknown type of view to create, v42, 42"},
  };
  for (const auto& c : cases) {
    // The id is built from the code, for example "v3" for type 3, so no row meets a view made by
    // another.
    const String id = platform::format(u"v%d", c.type);
    console.clear();
    call(u"viewCreate_type_", {Value(id), Value(c.type)});
    const std::shared_ptr<View> made = views().findView(c.type, id);
    if (c.className != nullptr) {
      ASSERT_NE(made, nullptr) << c.type;
      EXPECT_STREQ(made->className(), c.className);
      if (c.type == 9) {
        // The create call carries no size, so a login button has to come out at its own fitted
        // size, placed at the origin.
        EXPECT_EQ(made->frame(), platform::Rect({0, 0}, made->sizeThatFits({}))) << c.type;
      }
      // A second create keeps the first for 3, 7 and 8; login buttons and input views are
      // made again and replace the first with a warning.
      call(u"viewCreate_type_", {Value(id), Value(c.type)});
      // The local pointer keeps the first view alive through the second create. A replacement
      // therefore cannot be allocated at the same address and pass for the original.
      const bool again = c.type == 9 || c.type == 11 || c.type == 12;
      EXPECT_EQ(views().findView(c.type, id) != made, again) << c.type;
      // The console was last cleared before the first create, so for 3, 7 and 8 this shows that
      // neither call warned.
      EXPECT_EQ(console.contains("view id already exists"), again) << c.type;
    } else {
      EXPECT_EQ(made, nullptr) << c.type;
      EXPECT_TRUE(console.contains(c.warning)) << c.warning;
    }
  }
}

TEST_F(PageViewsTest, GettersOnUnknownIdsAndFrameFitting) {
  // The fallbacks differ in shape as well as value. One frame getter answers with a string and the
  // menu one with an array of four numbers; the avatar bar gives -1 where the menu gives 0; a
  // property of an unknown view is absent.
  EXPECT_EQ(call(u"viewFrame_type_", {Value(u"none"), Value(3)}), Value(u"[0, 0, 0, 0]"));
  EXPECT_EQ(call(u"viewVisible_type_", {Value(u"none"), Value(3)}), Value(0));
  EXPECT_EQ(call(u"menuSelectedIndex_", {Value(u"none")}), Value(0));
  EXPECT_EQ(call(u"avatarBarSelectedIndex_", {Value(u"none")}), Value(-1));
  EXPECT_EQ(call(u"menuFrame_", {Value(u"none")}),
            Value::array({Value(0), Value(0), Value(0), Value(0)}));
  EXPECT_TRUE(call(u"view_type_property_", {Value(u"none"), Value(3), Value(u"alpha")}).isAbsent());

  call(u"viewCreate_type_", {Value(u"spin"), Value(3)});
  const std::shared_ptr<View> spin = views().findView(3, u"spin");
  const platform::Size fits = spin->sizeThatFits(platform::Size());
  // A width of -1 asks for the fitted width, while the height of 40 is taken as given. That is why
  // the expected frame mixes the measured width with the literal 40.
  call(u"viewSet_type_x_y_w_h_",
       {Value(u"spin"), Value(3), Value(5.7), Value(6), Value(-1), Value(40)});
  EXPECT_EQ(spin->frame(), platform::Rect(5.7f, 6, fits.width, 40));
  // The view keeps x at 5.7, but the getter reports whole numbers and drops the fraction, giving 5
  // and not 6. The expected width is cast the same way.
  EXPECT_EQ(call(u"viewFrame_type_", {Value(u"spin"), Value(3)}),
            Value(platform::format(u"[5, 6, %d, 40]", static_cast<int32_t>(fits.width))));

  call(u"viewShow_type_parent_animated_", {Value(u"spin"), Value(3), Value(0), Value(0)});
  // Parent 0 means the scroll view for this type, unlike activity views, which go on the web view
  // itself.
  EXPECT_EQ(spin->superview(), &view->scrollView());
  EXPECT_EQ(call(u"viewVisible_type_", {Value(u"spin"), Value(3)}), Value(1));
}

TEST_F(PageViewsTest, TransitionMapping) {
  testsupport::ConsoleCapture console;
  // Types and subtypes count from 1 and timings from 0. Type 0 or a duration of 0 gives no
  // transition. In the last row the unknown type 9 falls back to a fade, while the unknown subtype
  // and timing become empty strings.
  const struct {
    int32_t type, sub, duration, timing;
    const char16_t *wantType, *wantSub, *wantTiming;  // wantType null: no transition
  } cases[] = {
      {0, 1, 300, 0, nullptr, nullptr, nullptr},
      {1, 1, 0, 0, nullptr, nullptr, nullptr},
      {1, 1, 300, 0, u"fade", u"fromLeft", u"easeInEaseOut"},
      {2, 2, 300, 1, u"moveIn", u"fromRight", u"easeIn"},
      {3, 3, 300, 2, u"push", u"fromTop", u"easeOut"},
      {4, 4, 300, 3, u"reveal", u"fromBottom", u"linear"},
      {9, 9, 300, 9, u"fade", u"", u""},
  };
  for (const auto& c : cases) {
    // A new view for each row, so a transition added by an earlier row cannot be found on this
    // one's layer.
    auto target = std::make_shared<View>();
    call(u"animationSet_sub_duration_timing_",
         {Value(c.type), Value(c.sub), Value(c.duration), Value(c.timing)});
    // The bridge call only records the settings with the page views. They reach a layer here, and
    // the result tells whether a transition was added.
    EXPECT_EQ(views().applyAnimation(*target), c.wantType != nullptr);
    const platform::Transition* t = target->layer().animationForKey(platform::kTransitionKey);
    if (c.wantType == nullptr) {
      EXPECT_EQ(t, nullptr);
      continue;
    }
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->type, c.wantType);
    EXPECT_EQ(t->subtype, c.wantSub);
    EXPECT_EQ(t->timingFunction, c.wantTiming);
    // The page gives milliseconds and the transition holds seconds: 300 becomes 0.3.
    EXPECT_DOUBLE_EQ(t->duration, 0.3);
  }
  // Both warnings come from the last row. The console is not cleared inside the loop, so they can
  // be checked after it.
  EXPECT_TRUE(console.contains("unknown animation type 9"));
  EXPECT_TRUE(console.contains("unknown timing function 9"));
}

TEST_F(PageViewsTest, OnlyWhitelistedPropertiesAreReached) {
  testsupport::ConsoleCapture console;
  // Through the bridge, code 3 makes an activity indicator, so the label is registered by hand
  // under that code. The property operations find a view by code and id and then work on its real
  // class, which is why the warnings below name Label.
  auto label = std::make_shared<platform::Label>();
  views().addView(3, u"lab", label);
  // Values travel as JSON text: the quoted "hi" becomes the string hi, and the bare word true
  // becomes a boolean. The getter encodes again, so reading text back gives the quotes as well.
  call(u"viewSet_type_property_value_",
       {Value(u"lab"), Value(3), Value(u"text"), Value(u"\"hi\"")});
  call(u"viewSet_type_property_value_",
       {Value(u"lab"), Value(3), Value(u"hidden"), Value(u"true")});
  EXPECT_EQ(label->text(), u"hi");
  EXPECT_TRUE(label->isHidden());
  EXPECT_EQ(call(u"view_type_property_", {Value(u"lab"), Value(3), Value(u"text")}),
            Value(u"\"hi\""));
  // The colour is one number and alpha a separate argument. An alpha of 255 on the bridge comes
  // out as 1, fully opaque.
  call(u"viewSetColor_type_property_color_alpha_",
       {Value(u"lab"), Value(3), Value(u"textColor"), Value(0xFF0000), Value(255)});
  EXPECT_EQ(label->textColor(), ombrix::OmbrixWidget::newColorFromWeb(0xFF0000, 1));
  call(u"viewSetFont_type_property_fontName_size_",
       {Value(u"lab"), Value(3), Value(u"font"), Value(u""), Value(20)});
  EXPECT_FLOAT_EQ(label->font()->pointSize(), 20);
  // The writes up to here must not have been refused. This has to stay ahead of the refusals
  // below, which put "failed" lines into the same capture.
  EXPECT_TRUE(console.lines().empty() || !console.contains("failed"));

  // Unknown keys, wrong kinds and key paths keep the warnings and change nothing.
  call(u"viewSet_type_property_value_", {Value(u"lab"), Value(3), Value(u"delegate"), Value(u"1")});
  EXPECT_TRUE(console.contains("failed to set property delegate,1 for Label"));
  // The key is allowed, but 5 parses as a number and text takes a string, so the label keeps the
  // "hi" set earlier.
  call(u"viewSet_type_property_value_", {Value(u"lab"), Value(3), Value(u"text"), Value(u"5")});
  EXPECT_EQ(label->text(), u"hi");
  // A dotted key is refused whole and not followed into the layer. The warning joins colour and
  // alpha with a dash, giving "1-2".
  call(u"viewSetColor_type_property_color_alpha_",
       {Value(u"lab"), Value(3), Value(u"layer.borderColor"), Value(1), Value(2)});
  EXPECT_TRUE(console.contains("failed to set color property layer.borderColor,1-2 for Label"));
  // Being allowed for a JSON value does not make a key usable for a font: text was set above and
  // is refused here.
  call(u"viewSetFont_type_property_fontName_size_",
       {Value(u"lab"), Value(3), Value(u"text"), Value(u"Nope"), Value(9)});
  EXPECT_TRUE(console.contains("failed to set font property text,Nope-9 for Label"));
  // Reads go through the whitelist too. The label has no parent at this point, so the warning is
  // what tells a refusal apart from a property that is merely empty.
  EXPECT_TRUE(
      call(u"view_type_property_", {Value(u"lab"), Value(3), Value(u"superview")}).isAbsent());
  EXPECT_TRUE(console.contains("failed to get property superview from Label"));
}

TEST_F(PageViewsTest, PageLoadSweepsKeepPersistentViews) {
  // The prefix chooses the registry and the "__p" ending marks a view as persistent. The list
  // covers both kinds for the page and the controller, and an ordinary view for the application.
  const char16_t* ids[] = {u"own", u"own__p", u"___c1", u"___c__p", u"___a1"};
  for (const char16_t* id : ids) {
    call(u"viewCreate_type_", {Value(id), Value(3)});
    call(u"viewShow_type_parent_animated_", {Value(id), Value(3), Value(1), Value(0)});
  }
  // False both for a missing entry and for an entry whose view is detached, so where that
  // difference matters findView is checked separately.
  const auto onScreen = [&](const char16_t* id) {
    return views().findView(3, id) && views().findView(3, id)->superview() != nullptr;
  };
  // Taken before the sweep, because clearing the page's registry drops the entry and the id could
  // no longer lead to the view.
  const std::shared_ptr<View> persistent = views().findView(3, u"own__p");
  view->ombrixScript()->clearSessionState();
  EXPECT_FALSE(views().findView(3, u"own"));  // the page's own registry is cleared
  // The "__p" ending does not save a view in the page's own registry; it leaves the screen with
  // the rest. It does keep the controller's view up, as checked below.
  EXPECT_EQ(persistent->superview(), nullptr);
  EXPECT_FALSE(onScreen(u"___c1"));
  EXPECT_TRUE(onScreen(u"___c__p"));
  EXPECT_TRUE(views().findView(3, u"___c1"));  // entries stay
  EXPECT_FALSE(onScreen(u"___a1"));
}

// A selector dialog sits on a mask over the page: hiding it (or a page load sweeping it)
// takes the mask away too. A page load forgets the shared ids the last page registered.
TEST_F(PageViewsTest, DialogsLeaveWithTheirMaskAndPageLoadsForgetSharedIds) {
  // One id belongs to the page and the other to the controller's registry, so hiding and sweeping
  // can each be tried on a separate dialog.
  for (const char16_t* id : {u"sel", u"___csel"}) {
    call(u"viewCreate_type_", {Value(id), Value(ombrix::kViewTypeSelector)});
    call(u"viewShow_type_parent_animated_",
         {Value(id), Value(ombrix::kViewTypeSelector), Value(1), Value(0)});
  }
  // Holding both dialogs here keeps their masks valid for the checks that follow the hide and the
  // page load.
  const auto dialog = std::dynamic_pointer_cast<ombrix::OMXDialog>(
      views().findView(ombrix::kViewTypeSelector, u"sel"));
  const auto shared = std::dynamic_pointer_cast<ombrix::OMXDialog>(
      views().findView(ombrix::kViewTypeSelector, u"___csel"));
  ASSERT_TRUE(dialog && shared);
  // Confirms the mask really was on the page; otherwise finding it detached later would prove
  // nothing.
  ASSERT_EQ(dialog->maskView().superview(), view.get());
  call(u"viewHide_type_animated_", {Value(u"sel"), Value(ombrix::kViewTypeSelector), Value(0)});
  EXPECT_EQ(dialog->maskView().superview(), nullptr);
  EXPECT_EQ(call(u"viewVisible_type_", {Value(u"sel"), Value(ombrix::kViewTypeSelector)}),
            Value(0));

  // The plain id "sel" is not recorded as shared. Checking the set before the page load shows that
  // the empty set afterwards is the load's doing.
  EXPECT_EQ(views().sharedIds(), (std::set<String, std::less<>>{u"___csel"}));
  view->ombrixScript()->clearSessionState();
  EXPECT_EQ(shared->maskView().superview(), nullptr);
  EXPECT_TRUE(views().sharedIds().empty());
}

TEST_F(PageViewsTest, CallbackScripts) {
  auto& host = webtest::WebViewLayerFixture::host(*view);
  // Input: the context's action or onInputView, the id and the escaped text.
  call(u"viewCreate_type_", {Value(u"in"), Value(11)});
  auto input = std::dynamic_pointer_cast<ombrix::PSimpleInputView>(views().findView(11, u"in"));
  ASSERT_TRUE(input);
  // The quote tests the escaping: the text it's must appear as it\'s inside the single-quoted
  // script argument.
  input->textField().setText(u"it's");
  input->buttonClicked();
  // The first click ran without a configured action and used onInputView. From here the action
  // "got" replaces the function name, while the arguments stay the id and the text.
  call(u"viewConfig_type_json_", {Value(u"in"), Value(11), Value(u"{\"action\":\"got\"}")});
  input->textField().setText(u"x");
  input->buttonClicked();
  // Alert: the button's own action, else the alert function with the id and index.
  call(u"viewCreate_type_", {Value(u"al"), Value(8)});
  auto alert = std::dynamic_pointer_cast<ombrix::PSimpleAlertView>(views().findView(8, u"al"));
  ASSERT_TRUE(alert);
  call(u"viewConfig_type_json_", {Value(u"al"), Value(8),
                                  Value(u"{\"buttons\":[{\"text\":\"a\",\"action\":\"first()\"},"
                                        u"{\"text\":\"b\"}]}")});
  // The delegate method is called directly, so the alert need not be on screen. Button a runs its
  // action exactly as written; b has none, so its index 1 is reported with the alert's id.
  views().buttonClickedFromAlert(*alert, u"a", 0);
  views().buttonClickedFromAlert(*alert, u"b", 1);

  const std::vector<String> scripts = host.evaluatedScripts();
  const std::vector<String> want = {u"onInputView('in', 'it\\'s')", u"got('in', 'x')", u"first()",
                                    u"onAlertViewButtonTapped('al', 1)"};
  // The host may have recorded other scripts as well, so only expected ones are kept. Order and
  // repeats still count, because the filtered list must equal the wanted one.
  std::vector<String> got;
  for (const String& s : scripts)
    if (std::find(want.begin(), want.end(), s) != want.end()) got.push_back(s);
  EXPECT_EQ(got, want);

  // Selector choices.
  const Value action = ombrix::OmbrixWidget::newJsonObject(u"{\"action\":\"pick\"}");
  const Value none;
  // Without a value the index 2 is used. Numbers pass through, booleans become 1 or 0 and strings
  // are quoted and escaped, while null, arrays and objects give no script. With an action, the
  // value replaces the index, as in pick(7); without one, it follows the id and index, as in
  // onSelectorDialogTapped('sel', 2, 1.5).
  const struct {
    const Value* ctx;
    const char16_t* option;
    const char16_t* want;  // null: nothing
  } cases[] = {
      {&action, u"{}", u"pick(2)"},
      {&action, u"{\"value\":7}", u"pick(7)"},
      {&action, u"{\"value\":true}", u"pick(1)"},
      {&action, u"{\"value\":\"a'b\"}", u"pick('a\\'b')"},
      {&action, u"{\"value\":null}", nullptr},
      {&action, u"{\"value\":[1]}", nullptr},
      {&none, u"{}", u"onSelectorDialogTapped('sel', 2)"},
      {&none, u"{\"value\":1.5}", u"onSelectorDialogTapped('sel', 2, 1.5)"},
      {&none, u"{\"value\":false}", u"onSelectorDialogTapped('sel', 2, 0)"},
      {&none, u"{\"value\":\"v\"}", u"onSelectorDialogTapped('sel', 2, 'v')"},
      {&none, u"{\"value\":null}", nullptr},
      {&none, u"{\"value\":{}}", nullptr},
  };
  // The page's id for the selector goes in under the one escaping rule.
  EXPECT_EQ(OMXPageViews::selectorScript(none, u"s');x('", Value(platform::Dictionary()), 2),
            std::optional<String>(u"onSelectorDialogTapped('s\\');x(\\'', 2)"));
  for (const auto& c : cases) {
    const std::optional<String> script = OMXPageViews::selectorScript(
        *c.ctx, u"sel", ombrix::OmbrixWidget::newJsonObject(c.option), 2);
    if (c.want == nullptr) {
      EXPECT_FALSE(script) << platform::toUtf8(c.option);
    } else {
      // The "-" stands in for a missing script, so that case fails as an ordinary mismatch instead
      // of reading an empty optional.
      EXPECT_EQ(script.value_or(u"-"), String(c.want));
    }
  }
}

// Exchange panels by id: made once, answering the page; the maximum set is held to 0..9999
// and the chosen amount goes back to 0. Parent code 5 is the application's window.
TEST_F(PageViewsTest, ExchangePanelsAndTheWindowParent) {
  auto& host = webtest::WebViewLayerFixture::host(*view);
  call(u"exchangeChipsViewCreate_ombrixs_", {Value(u"ex"), Value(50)});
  auto panel = std::dynamic_pointer_cast<ombrix::ExchangeChipsView>(
      views().findView(ombrix::kViewTypeExchangeChips, u"ex"));
  ASSERT_TRUE(panel);
  EXPECT_EQ(panel->maxombrix(), 50);
  call(u"exchangeChipsViewCreate_ombrixs_", {Value(u"ex"), Value(70)});
  EXPECT_EQ(views().findView(ombrix::kViewTypeExchangeChips, u"ex"), panel);
  for (const auto& [asked, held] : {std::pair{20000, 9999}, {-5, 0}, {120, 120}}) {
    // Sets an amount first, since the later check for 0 would otherwise pass even if changing the
    // maximum left the amount alone.
    panel->setExombrix(3);
    call(u"exchangeChipsViewSet_ombrixs_", {Value(u"ex"), Value(asked)});
    EXPECT_EQ(panel->maxombrix(), held) << asked;
    EXPECT_EQ(panel->exombrix(), 0);
  }
  // Drops what earlier calls recorded, so the two panel scripts can be compared exactly, without
  // filtering.
  host.clearRecords();
  panel->setExombrix(2);
  panel->submitExchange();
  panel->cancel();
  EXPECT_EQ(host.evaluatedScripts(),
            (std::vector<String>{u"exchangeOmbrix(2)", u"cancelExchange()"}));
  // Removes the delegate so that the reset operation has something to restore; it must come back
  // as the page views.
  panel->setExchangeChipsViewDelegate(nullptr);
  call(u"viewResetDelegate_type_", {Value(u"ex"), Value(ombrix::kViewTypeExchangeChips)});
  EXPECT_EQ(panel->exchangeChipsViewDelegate(), &views());

  // The test supplies the window and makes it key before the show, so that parent 5 has a window
  // to resolve to.
  auto window = std::make_shared<platform::Window>(platform::Rect(0, 0, 320, 480));
  window->makeKeyAndVisible();
  call(u"viewCreate_type_", {Value(u"spin"), Value(3)});
  call(u"viewShow_type_parent_animated_", {Value(u"spin"), Value(3), Value(5), Value(0)});
  const std::shared_ptr<View> spin = views().findView(3, u"spin");
  ASSERT_TRUE(spin);
  EXPECT_EQ(spin->superview(), window.get());
  // The window is a local and goes when the test ends, while the view is still registered.
  // Detaching it first means it does not outlive a parent it is attached to.
  spin->removeFromSuperview();
}

// Every operation of the page-view and ajax families with arguments of the wrong kinds, huge
// numbers and odd ids: an answer or a warning, never a crash.
TEST_F(PageViewsTest, EveryOperationTakesOddArguments) {
  testsupport::ConsoleCapture console;
  // Filled from the operation tables, so an operation added there is covered without a change
  // here. These are views, not copies, so the text behind each selector must stay alive through
  // the loops.
  std::vector<std::u16string_view> selectors;
  for (const auto& op : ombrix::bridgePageViewOperations()) selectors.push_back(op.selector);
  for (const auto& op : ombrix::bridgeAjaxOperations()) selectors.push_back(op.selector);
  // The lists run from no arguments to seven, so operations meet too few as well as too many. They
  // mix wrong kinds, malformed JSON, numbers beyond 32 bits such as 9e9, the largest 32-bit
  // integer, a refused id and a persistent shared one.
  const std::vector<platform::Array> argumentLists = {
      {},
      {Value(platform::kNull), Value(u"x"), Value(1e300), Value(-1e300), Value(u"{bad")},
      {Value(u"___"), Value(-7), Value(u"[1]"), Value(true), Value(Value::array({})), Value(9e9)},
      {Value(u"___c__p"), Value(3), Value(0), Value(-1), Value(-1), Value(-1), Value(-1)},
      {Value(u"id"), Value(12), Value(6), Value(1), Value(2147483647.0), Value(u"\u0000")},
  };
  // The second round starts after a page load has swept the first, so the operations also run
  // against whatever that sweep left behind.
  for (int round = 0; round < 2; ++round) {
    for (const auto& selector : selectors) {
      for (const auto& args : argumentLists) {
        view->ombrixScript()->invokeScriptMethod(ombrix::bridgeScriptName(selector), args);
        env.runUntilIdle();
      }
    }
    view->ombrixScript()->clearSessionState();
  }
  // Every selector reached its operation, and the registries still take a well-formed view.
  EXPECT_FALSE(console.contains("unknown bridge operation"));
  call(u"viewCreate_type_", {Value(u"spin"), Value(3)});
  call(u"viewShow_type_parent_animated_", {Value(u"spin"), Value(3), Value(0), Value(0)});
  const std::shared_ptr<View> spin = views().findView(3, u"spin");
  ASSERT_TRUE(spin);
  EXPECT_EQ(spin->superview(), &view->scrollView());
}

}  // namespace
