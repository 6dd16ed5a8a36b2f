// The widget factory's tables and caches, built from the application's placeholder images.
#include "tests/support/TestPrelude.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

#include "platform/foundation/FileSystem.h"
#include "platform/foundation/Format.h"
#include "platform/gfx/GraphicsContext.h"
#include "tests/support/ConsoleCapture.h"
#include "tests/support/TempDir.h"
#include "tests/support/ViewRender.h"
#include "tests/uikit/WidgetTestSupport.h"

namespace {

using namespace ombrix;
using platform::Color;
using platform::ControlState;
using platform::Image;
using platform::ImagePtr;
using platform::Rect;
using platform::RGBA;
using platform::Size;
using platform::String;
using platform::Value;
using testsupport::pixelIs;

using WidgetResourcesTest = uikittest::WidgetTest;

// Neighbouring channels may differ by 2, which leaves room for rounding in the conversion to grey.
// Red and blue can thus be up to 4 apart: 100, 102, 104 passes. Alpha is not looked at, so a fully
// clear pixel of zeros counts as grey too.
bool isGrey(RGBA p) {
  return std::abs(p.r - p.g) <= 2 && std::abs(p.g - p.b) <= 2;
}

// The tables are empty until initResources has run, and imageForId gives null until then.
// Afterwards each id from 0 to 9 has its bundle picture with fixed caps, and ids outside that
// range give null.
TEST_F(WidgetResourcesTest, InitLoadsEveryImageIdWithItsCaps) {
  struct Case {
    int32_t id;
    const char* file;
    int leftCap, topCap;
  };
  const Case cases[] = {
      {0, "bar_button_background", 7, 0},     {1, "naviback", 15, 0},
      {2, "white_button_background", 11, 19}, {3, "dorv_button_background", 11, 0},
      {4, "im-bar-button", 12, 16},           {5, "input-bar-btn-blue", 7, 0},
      {6, "input-bar-btn-gray", 7, 0},        {7, "input-bar-btn-red", 7, 0},
      {8, "input-bar-btn-lightblue", 7, 0},   {9, "backbtnbg", 11, 19},
  };
  EXPECT_FALSE(OmbrixWidget::resourcesInited());
  EXPECT_EQ(OmbrixWidget::imageForId(0), nullptr);
  OmbrixWidget::initResources();
  EXPECT_TRUE(OmbrixWidget::resourcesInited());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const ImagePtr image = OmbrixWidget::imageForId(c.id);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->leftCapWidth(), c.leftCap);
    EXPECT_EQ(image->topCapHeight(), c.topCap);
    // The caps fit the picture: a stretching column (and row) lies between them.
    EXPECT_GT(image->pixelWidth(), 2 * c.leftCap);
    // A top cap of 0 means that there are no fixed rows, and then this only asks for a picture
    // that is not empty.
    EXPECT_GT(image->pixelHeight(), 2 * c.topCap);
    const auto file = Image::fromFile(std::filesystem::path(uikittest::kResourceDir) / "images" /
                                      (std::string(c.file) + ".png"));
    ASSERT_TRUE(file);
    // Setting caps must not alter the picture's size. The file is loaded afresh here, so the two
    // are different objects and only their sizes are compared.
    EXPECT_EQ(image->size(), file->size());
  }
  EXPECT_EQ(OmbrixWidget::imageForId(10), nullptr);
  EXPECT_EQ(OmbrixWidget::imageForId(-1), nullptr);

  // A second call changes nothing.
  const ImagePtr first = OmbrixWidget::imageForId(2);
  const ImagePtr ombrixIcon = OmbrixWidget::iconForIM(kIMIconOmbrix, false);
  OmbrixWidget::initResources();
  EXPECT_EQ(OmbrixWidget::imageForId(2), first);
  EXPECT_EQ(OmbrixWidget::iconForIM(kIMIconOmbrix, false), ombrixIcon);
}

// Draws each background larger than its caps need and compares pixels with the source. Only the
// column after the left cap, and the row after the top cap if there is one, may be repeated; the
// caps are copied unscaled.
TEST_F(WidgetResourcesTest, StretchedBackgroundsKeepTheirCorners) {
  OmbrixWidget::initResources();
  struct Case {
    int32_t id;
    Size drawn;
  };
  // Image 0 has a left cap only, while 2 and 4 have both. Image 4 is drawn 33 high, which is its
  // two caps of 16 plus the single stretching row.
  for (const Case& c : {Case{0, {60, 30}}, Case{2, {80, 100}}, Case{4, {120, 33}}}) {
    SCOPED_TRACE(c.id);
    const ImagePtr image = OmbrixWidget::imageForId(c.id);
    ASSERT_TRUE(image);
    auto context = platform::BitmapContext::create(c.drawn);
    context->drawImage(Rect({0, 0}, c.drawn), *image);
    const auto out = context->makeImage();
    const int w = image->pixelWidth(), h = image->pixelHeight();
    const int W = int(c.drawn.width), H = int(c.drawn.height);
    const int lc = image->leftCapWidth(), tc = image->topCapHeight();
    // Corners, and points inside the caps, are the source's pixels at the same distance from
    // their edges.
    const std::pair<int, int> corners[] = {{0, 0}, {1, 1}, {2, 3}, {lc - 1, 2}};
    // The right and bottom edges are mirrored: a point x from the left of the source is compared
    // at x from the left of the result, and w - 1 - x at W - 1 - x. The last point, lc - 1, is the
    // innermost column of the cap.
    for (const auto& [x, y] : corners) {
      EXPECT_TRUE(pixelIs(*out, x, y, image->pixelAt(x, y))) << "top left " << x << "," << y;
      EXPECT_TRUE(pixelIs(*out, W - 1 - x, y, image->pixelAt(w - 1 - x, y))) << "top right";
      // Without a top cap there are no fixed rows at the bottom, so only the upper points are
      // compared.
      if (tc > 0) {
        EXPECT_TRUE(pixelIs(*out, x, H - 1 - y, image->pixelAt(x, h - 1 - y))) << "bottom left";
        EXPECT_TRUE(pixelIs(*out, W - 1 - x, H - 1 - y, image->pixelAt(w - 1 - x, h - 1 - y)))
            << "bottom right";
      }
    }
    // The middle is the stretching column (and row).
    const int sy = tc > 0 ? tc : h / 2;
    // For image 2 the point is (40, 50), between the caps, which end at 11 and 69 across and at 19
    // and 81 down. Its source is the pixel (11, 19).
    EXPECT_TRUE(pixelIs(*out, W / 2, tc > 0 ? H / 2 : sy, image->pixelAt(lc, sy)));
    // ...which differs from the cap areas, so that the caps show.
    const int capRow = tc > 0 ? tc - 2 : h / 2;
    // If the two source columns had the same colour, a stretched cap would look just like a kept
    // one and the comparisons above would prove nothing.
    EXPECT_NE(image->pixelAt(lc, capRow), image->pixelAt(lc - 2, capRow));
  }
}

TEST_F(WidgetResourcesTest, IconsStatesAndColours) {
  OmbrixWidget::initResources();
  // These icons come in a coloured and a grey variant of the same size. The grey one must lose its
  // hue but keep its alpha, in the clear corner as well as in the opaque part.
  for (int32_t id : {kIMIconOmbrix, kIMIconChatGroup, kIMIconChatRoom}) {
    SCOPED_TRACE(id);
    const ImagePtr colour = OmbrixWidget::iconForIM(id, false);
    const ImagePtr grey = OmbrixWidget::iconForIM(id, true);
    ASSERT_TRUE(colour && grey);
    EXPECT_EQ(grey->size(), colour->size());
    // The point ex is near the left edge at half height and cx is the centre. Colour is only
    // required at the edge point; the grey variant must be grey at both.
    const int cx = colour->pixelWidth() / 2, ex = 3, ey = colour->pixelHeight() / 2;
    EXPECT_FALSE(isGrey(colour->pixelAt(ex, ey)));
    EXPECT_TRUE(isGrey(grey->pixelAt(ex, ey)));
    EXPECT_TRUE(isGrey(grey->pixelAt(cx, ey)));
    EXPECT_EQ(grey->pixelAt(0, 0).a, colour->pixelAt(0, 0).a);  // the transparent corner stays
    EXPECT_EQ(grey->pixelAt(ex, ey).a, 255);
  }
  // Each state icon is its bundle picture "state-N".
  for (int32_t state = 0; state <= 3; ++state) {
    const ImagePtr icon = OmbrixWidget::stateIcon(state);
    const ImagePtr file =
        OmbrixWidget::newImageFromResource(platform::format(u"state-%d", state), false);
    ASSERT_TRUE(icon && file) << state;
    // An uncached load gives a separate object, so the encoded pictures are compared and not the
    // pointers.
    EXPECT_EQ(icon->pngData(), file->pngData()) << state;
  }
  // The states run from 0 to 3; a number outside that gives null and not some default icon.
  EXPECT_EQ(OmbrixWidget::stateIcon(4), nullptr);
  EXPECT_EQ(OmbrixWidget::stateIcon(-1), nullptr);

  // Id 7 is left out because it holds a picture pattern and no plain colour; it is checked
  // separately below.
  const std::pair<int32_t, int32_t> colours[] = {{0, 0x7cb3f1}, {1, 0xd4a719}, {2, 0xf792c6},
                                                 {3, 0xeeb02c}, {4, 0xf0ea07}, {5, 0xb4f167},
                                                 {6, 0xafb7c2}, {8, 0x52007e}};
  for (const auto& [id, rgb] : colours)
    EXPECT_EQ(OmbrixWidget::colorForId(id), OmbrixWidget::colorFromWeb(rgb, 1)) << id;
  const auto alert = OmbrixWidget::colorForId(7);
  // Both parts matter: the optional must hold a colour, and only a pattern colour has the image
  // that is read below.
  ASSERT_TRUE(alert && alert->isPattern());
  const ImagePtr alertFile = OmbrixWidget::newImageFromResource(u"alertbg", false);
  ASSERT_TRUE(alertFile);
  EXPECT_EQ(alert->patternImage()->pngData(), alertFile->pngData());
  EXPECT_EQ(OmbrixWidget::colorForId(9), std::nullopt);
  EXPECT_EQ(OmbrixWidget::colorForId(-1), std::nullopt);

  // Disposing returns the factory to its state before initResources: images give null again and
  // colours give nothing.
  OmbrixWidget::disposeResources();
  EXPECT_FALSE(OmbrixWidget::resourcesInited());
  EXPECT_EQ(OmbrixWidget::imageForId(0), nullptr);
  EXPECT_EQ(OmbrixWidget::colorForId(0), std::nullopt);
}

// No initResources here: the icon for an IM id is looked up by itself, as im-N.png in the resource
// directory. A failed lookup is not remembered, while a successful one is kept.
TEST_F(WidgetResourcesTest, IMIconsLoadOnFirstUseAndRetryWhileMissing) {
  testsupport::TempDir dir;
  // Points the factory at an empty directory, so that the test decides when the picture appears.
  OmbrixWidget::setResourceDirectory(dir.path());
  // Asking before the file exists matters: if the miss were cached, the requests after writing the
  // file would still give null.
  EXPECT_EQ(OmbrixWidget::iconForIM(5, false), nullptr);

  const auto source =
      Image::fromFile(std::filesystem::path(uikittest::kResourceDir) / "images" / "contacts.png");
  ASSERT_TRUE(source && source->writePNG(dir.path() / "im-5.png"));
  // The grey variant is asked for first, to show that it does not depend on an earlier request for
  // the coloured one.
  const ImagePtr grey = OmbrixWidget::iconForIM(5, true);
  const ImagePtr colour = OmbrixWidget::iconForIM(5, false);
  ASSERT_TRUE(grey && colour);
  // The coloured icon keeps the file's pixel, while the grey one is made from the same file.
  EXPECT_EQ(colour->pixelAt(5, 20), source->pixelAt(5, 20));
  EXPECT_TRUE(isGrey(grey->pixelAt(5, 20)));
  // Made once: the file going away changes nothing.
  std::filesystem::remove(dir.path() / "im-5.png");
  EXPECT_EQ(OmbrixWidget::iconForIM(5, false), colour);

  // A file that is not a picture is no icon, and no crash.
  std::ofstream(dir.path() / "im-6.png") << "not a png";
  EXPECT_EQ(OmbrixWidget::iconForIM(6, false), nullptr);
  // Asking for the result to be cached does not change the outcome for an unreadable picture.
  EXPECT_EQ(OmbrixWidget::newImageFromResource(u"im-6", true), nullptr);
}

TEST_F(WidgetResourcesTest, ResourceTintedAndNamedCaches) {
  OmbrixWidget::initResources();
  // "input-bar-black" sits in the resource cache; uncached loads give a new copy each time.
  const ImagePtr bar = OmbrixWidget::newImageFromResource(u"input-bar-black", false);
  ASSERT_TRUE(bar);
  EXPECT_EQ(bar->size(), (Size{320, 40}));
  // Both functions look in the same cache, so they return the same object.
  EXPECT_EQ(OmbrixWidget::imageFromResource(u"input-bar-black", false), bar);
  // The flag says whether to store the loaded image. With false nothing is stored, so the next
  // call loads another copy.
  const ImagePtr once = OmbrixWidget::newImageFromResource(u"contacts", false);
  EXPECT_NE(OmbrixWidget::newImageFromResource(u"contacts", false), once);
  const ImagePtr kept = OmbrixWidget::newImageFromResource(u"contacts", true);
  // The cache is consulted even when the flag is false. Once an image has been stored, later calls
  // get that object whatever flag they pass.
  EXPECT_EQ(OmbrixWidget::newImageFromResource(u"contacts", false), kept);
  EXPECT_EQ(OmbrixWidget::newImageFromResource(u"no-such-image", true), nullptr);
  EXPECT_EQ(OmbrixWidget::newImageFromResource(u"", true), nullptr);

  // Tinted images are kept per colour and key; greys of different levels are different colours.
  const ImagePtr dark = OmbrixWidget::newTintedImage(once, Color::grey(0.2f), u"k", true);
  const ImagePtr light = OmbrixWidget::newTintedImage(once, Color::grey(0.8f), u"k", true);
  ASSERT_TRUE(dark && light);
  EXPECT_NE(dark, light);
  // The same colour and key give the kept object, though the colour is a new value: it is matched
  // by content.
  EXPECT_EQ(OmbrixWidget::newTintedImage(once, Color::grey(0.2f), u"k", true), dark);
  // A different key makes a separate entry for the same colour.
  EXPECT_NE(OmbrixWidget::newTintedImage(once, Color::grey(0.2f), u"other", true), dark);
  // Unlike newImageFromResource, false here also skips the lookup: a new image is made although a
  // matching one is stored.
  EXPECT_NE(OmbrixWidget::newTintedImage(once, Color::grey(0.2f), u"k", false), dark);
  EXPECT_EQ(OmbrixWidget::newTintedImage(nullptr, Color::grey(0.2f), u"k", true), nullptr);
  // The colour blend keeps the image's lightness and takes the colour's hue.
  const ImagePtr red = OmbrixWidget::newTintedImage(once, Color::red(), u"k", true);
  const RGBA tinted = red->pixelAt(20, 5);
  EXPECT_GT(tinted.r, tinted.g);
  EXPECT_GT(tinted.r, tinted.b);
  // A grey has no hue to give, so blending it in takes the colour out of the image.
  EXPECT_TRUE(isGrey(dark->pixelAt(20, 5)));
  OmbrixWidget::addTintedCache(bar, u"bar", Color::red());
  // The entry is found by key and colour alone. The source passed here is another picture, and the
  // stored one is still returned, so callers must use different keys for different sources.
  EXPECT_EQ(OmbrixWidget::newTintedImage(once, Color::red(), u"bar", true), bar);
  OmbrixWidget::addTintedCache(bar, u"none", std::nullopt);  // ignored
  EXPECT_NE(OmbrixWidget::newTintedImage(once, std::nullopt, u"none", true), bar);

  OmbrixWidget::addImageCache(once, u"mine");
  // A null image is not stored, and the name goes on giving null.
  OmbrixWidget::addImageCache(nullptr, u"nothing");
  EXPECT_EQ(OmbrixWidget::cachedImageForName(u"mine"), once);
  EXPECT_EQ(OmbrixWidget::cachedImageForName(u"nothing"), nullptr);

  // Kept from before freeCaches, to show afterwards that the table still holds the same object.
  const ImagePtr button = OmbrixWidget::imageForId(0);
  // Empties the named, tinted and resource caches alike, including the entry that initResources
  // put there. The id tables are left alone.
  OmbrixWidget::freeCaches();
  EXPECT_EQ(OmbrixWidget::cachedImageForName(u"mine"), nullptr);
  // The old image is still held by dark, so its address cannot be reused, and a different pointer
  // really means a new image.
  EXPECT_NE(OmbrixWidget::newTintedImage(once, Color::grey(0.2f), u"k", true), dark);
  EXPECT_NE(OmbrixWidget::newImageFromResource(u"input-bar-black", false), bar);
  // The tables stay.
  EXPECT_EQ(OmbrixWidget::imageForId(0), button);
  EXPECT_TRUE(OmbrixWidget::stateIcon(1));
}

// These functions work without initResources. They give new images and leave the source as it is,
// and a null source gives null.
TEST_F(WidgetResourcesTest, MaskedAndMemoryImages) {
  const ImagePtr source = OmbrixWidget::newImageFromResource(u"state-1", false);
  ASSERT_TRUE(source);
  const ImagePtr copy = OmbrixWidget::memoryImage(source);
  ASSERT_TRUE(copy);
  // The copy must be another object with the same pixels, not the source handed back.
  EXPECT_NE(copy, source);
  EXPECT_EQ(copy->pixelAt(8, 8), source->pixelAt(8, 8));
  EXPECT_EQ(OmbrixWidget::memoryImage(nullptr), nullptr);

  // With the normal blend the colour replaces the picture's own, and the source serves only as a
  // mask: opaque parts turn blue and clear parts stay clear.
  const ImagePtr blue =
      OmbrixWidget::newColorMaskedImage(source, Color::blue(), platform::BlendMode::Normal);
  ASSERT_TRUE(blue);
  EXPECT_TRUE(pixelIs(*blue, 8, 8, RGBA{0, 0, 255, 255}));
  EXPECT_TRUE(pixelIs(*blue, 0, 0, RGBA{0, 0, 0, 0}));  // outside the disc stays clear
  // Without a colour there is nothing to blend, and the picture's own pixels remain whatever the
  // blend mode.
  const ImagePtr plain =
      OmbrixWidget::newColorMaskedImage(source, std::nullopt, platform::BlendMode::Color);
  EXPECT_EQ(plain->pixelAt(8, 8), source->pixelAt(8, 8));
  EXPECT_EQ(OmbrixWidget::newColorMaskedImage(nullptr, Color::blue(), platform::BlendMode::Normal),
            nullptr);

  const String path = OmbrixWidget::bundleResourcePath(u"images/state-2.png");
  const ImagePtr fromFile = OmbrixWidget::newMemoryImageFromFile(path);
  ASSERT_TRUE(fromFile);
  EXPECT_EQ(fromFile->size(), (Size{16, 16}));
  EXPECT_EQ(OmbrixWidget::newMemoryImageFromFile(u"/no/such/file.png"), nullptr);
}

// A card whose picture and state are set freely by the test. Having no picture stands for a kind
// of card the factory does not know, and the description is what its message about such a card
// must contain.
struct FakeCard : WidgetCard {
  std::optional<WidgetCardPicture> picture;
  // 0 is offline. The status icon turns grey at 0 only if the card's picture allows it; the values
  // 1 and 2 used below both give the coloured icon.
  int32_t presence = 0;
  explicit FakeCard(std::optional<WidgetCardPicture> p) : picture(p) {}
  std::optional<WidgetCardPicture> widgetPicture() const override { return picture; }
  int32_t state() const override { return presence; }
  String description() const override { return u"<FakeCard>"; }
};

// Returns fixed images and notes each request. The coloured and grey heads have the same size and
// are told apart by pointer, so a test can see which variant was asked for.
struct FakeAvatars : AvatarImageSource {
  ImagePtr head = Image::create(8, 8), greyHead = Image::create(8, 8),
           groupImage = Image::create(9, 9);
  // Requests in the order they came, each with its grey flag.
  std::vector<std::pair<int32_t, bool>> heads;
  std::vector<int32_t> groups;
  ImagePtr newImageAvatarHead(int32_t userId, bool grayscale) override {
    heads.emplace_back(userId, grayscale);
    return grayscale ? greyHead : head;
  }
  ImagePtr newImageAvatarChatGroup(int32_t groupId) override {
    groups.push_back(groupId);
    return groupImage;
  }
};

// newImageForCard takes the grey flag from its caller, while newStatusImageForCard works it out
// from the card's state and the second field of its picture. What the flag does then depends on
// the kind of picture.
TEST_F(WidgetResourcesTest, CardIcons) {
  OmbrixWidget::initResources();
  auto avatars = std::make_shared<FakeAvatars>();
  // The factory does not keep the source alive: the test holds the only owning pointer, and
  // resetting it at the end makes the source vanish for the factory as well.
  OmbrixWidget::setAvatarImageSource(avatars);

  using Picture = WidgetCardPicture;
  FakeCard contact(Picture{Picture::Resource{u"contacts"}, true});  // an address-book contact
  const ImagePtr contacts = OmbrixWidget::newImageForCard(&contact, false);
  ASSERT_TRUE(contacts);
  // A resource picture has no grey variant. The flag is ignored and the same cached object comes
  // back, also for the status icon of a card in state 0.
  EXPECT_EQ(OmbrixWidget::newImageForCard(&contact, true), contacts);
  EXPECT_EQ(OmbrixWidget::newStatusImageForCard(&contact), contacts);

  FakeCard friendCard(Picture{Picture::Head{42}, true});
  EXPECT_EQ(OmbrixWidget::newStatusImageForCard(&friendCard), avatars->greyHead);  // offline
  // Any change of state is seen at once, because the state is read anew on each call.
  friendCard.presence = 2;
  EXPECT_EQ(OmbrixWidget::newStatusImageForCard(&friendCard), avatars->head);

  FakeCard basic(Picture{Picture::Head{7}, false});
  EXPECT_EQ(OmbrixWidget::newStatusImageForCard(&basic), avatars->head);  // never grey
  // The card's own field limits only the status icon; an explicit request for grey is still
  // followed.
  EXPECT_EQ(OmbrixWidget::newImageForCard(&basic, true), avatars->greyHead);
  // Four requests for four calls, in order: heads are not cached by the factory. The address-book
  // contact never reached the avatar source.
  EXPECT_EQ(avatars->heads, (std::vector<std::pair<int32_t, bool>>{
                                {42, true}, {42, false}, {7, false}, {7, true}}));

  FakeCard group(Picture{Picture::ChatGroup{99}, false});
  // Group pictures have no grey form either, and the request to the source carries only the
  // group's id.
  EXPECT_EQ(OmbrixWidget::newImageForCard(&group, true), avatars->groupImage);
  EXPECT_EQ(avatars->groups, (std::vector<int32_t>{99}));

  FakeCard room(Picture{Picture::IMIcon{kIMIconChatRoom}, true});
  // With state 0 the room shows the grey variant and with state 1 the coloured one. The numbers -3
  // and -1 are the values of the constants used in the cards.
  EXPECT_EQ(OmbrixWidget::newStatusImageForCard(&room), OmbrixWidget::iconForIM(-3, true));
  room.presence = 1;
  EXPECT_EQ(OmbrixWidget::newStatusImageForCard(&room), OmbrixWidget::iconForIM(-3, false));

  FakeCard im(Picture{Picture::IMIcon{kIMIconOmbrix}, true});
  EXPECT_EQ(OmbrixWidget::newStatusImageForCard(&im), OmbrixWidget::iconForIM(-1, true));

  // Capturing starts before the call that writes the message, or the text would be missed.
  testsupport::ConsoleCapture console;
  FakeCard other(std::nullopt);
  EXPECT_EQ(OmbrixWidget::newStatusImageForCard(&other), nullptr);
  EXPECT_TRUE(console.contains("unknown card type <FakeCard>"));
  // A null card gives null, as an unknown one does.
  EXPECT_EQ(OmbrixWidget::newImageForCard(nullptr, false), nullptr);

  // Without the avatar manager there is no head image, and no crash.
  avatars.reset();
  EXPECT_EQ(OmbrixWidget::newStatusImageForCard(&basic), nullptr);
  // Resource pictures do not go through the avatar source, so they still work after it is gone.
  EXPECT_EQ(OmbrixWidget::newImageForCard(&contact, false), contacts);
}

// The factories take their backgrounds from the id tables, so initResources has to run before the
// table of cases is built; each button in it is made on the spot.
TEST_F(WidgetResourcesTest, ButtonFactories) {
  OmbrixWidget::initResources();
  const OmbrixStyle& style = OmbrixStyle::sharedInstance();
  struct Case {
    const char* what;
    platform::ButtonPtr button;
    int32_t imageId;
    const char16_t* font;
    float fontSize;
    Size bounds;  // zero: not set
  };
  const Case cases[] = {
      {"input bar", OmbrixWidget::newInputBarButton(), 5, u"Helvetica-Bold", 12, {}},
      {"input bar gray", OmbrixWidget::newInputBarGrayButton(), 6, u"Helvetica-Bold", 12, {}},
      {"input bar red", OmbrixWidget::newInputBarRedButton(), 7, u"Helvetica-Bold", 12, {}},
      {"input bar light blue",
       OmbrixWidget::newInputBarLightBlueButton(),
       8,
       u"Helvetica-Bold",
       12,
       {}},
      {"IM bar", OmbrixWidget::newIMBarButton(), 4, u"Helvetica-Bold", 12, {}},
      {"dorv", OmbrixWidget::newDorvButton(), 3, u"Helvetica-Bold", 14, {}},
      {"white", OmbrixWidget::newWhiteButton(), 3, u"Helvetica-Bold", 14, {}},
      {"dorv bar back", OmbrixWidget::newDorvBarBackButton(), 3, u"Helvetica", 13, {}},
      {"bar back", OmbrixWidget::newBarBackButton(), 1, u"Helvetica", 13, {}},
      {"dorv bar", OmbrixWidget::newDorvBarButton(), 3, u"Helvetica-Bold", 12, {62, 26}},
      {"bar", OmbrixWidget::newBarButton(), 3, u"Helvetica-Bold", 12, {60, 26}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(c.button);
    EXPECT_EQ(c.button->buttonType(), platform::ButtonType::Custom);
    // Compares pointers: the button must share the table's image and not hold a copy.
    EXPECT_EQ(c.button->backgroundImage(ControlState::Normal), OmbrixWidget::imageForId(c.imageId));
    EXPECT_EQ(c.button->font()->fontName(), String(c.font));
    EXPECT_EQ(c.button->font()->pointSize(), c.fontSize);
    // Only the two bar buttons get a size from their factory in this table; for the others the
    // size is not checked.
    if (c.bounds.width > 0) {
      EXPECT_EQ(c.button->bounds(), Rect({0, 0}, c.bounds));
    }
  }
  const auto im = OmbrixWidget::newIMBarButton();
  EXPECT_EQ(im->titleColor(ControlState::Normal), OmbrixWidget::colorFromWeb(0x3c2817, 1));
  // The disabled state has its own colour, so a switched-off button does not keep the brown title.
  EXPECT_EQ(im->titleColor(ControlState::Disabled), Color::greyColor());
  EXPECT_EQ(OmbrixWidget::newDorvButton()->titleColor(), Color::black());
  EXPECT_EQ(OmbrixWidget::newBarButton()->titleColor(), style.navigationBarTintColor());
  EXPECT_EQ(OmbrixWidget::newDorvBarButton()->titleColor(), style.navigationBarTintColor());

  // The coloured bar button: the bar background masked with the colour, stretchable again.
  const auto coloured = OmbrixWidget::newColoredBarButton(0x00c000);
  EXPECT_EQ(coloured->bounds(), Rect(0, 0, 60, 33));
  EXPECT_EQ(coloured->titleColor(), style.navigationBarTintColor());
  const ImagePtr background = coloured->backgroundImage();
  ASSERT_TRUE(background);
  // Masking makes a new image, so the caps of image 0, which are 7 and 0, have to be set on it
  // again. Without them the corners would stretch with the button.
  EXPECT_EQ(background->leftCapWidth(), 7);
  EXPECT_EQ(background->topCapHeight(), 0);
  // Column 7 is the first one after the left cap, the one that is stretched. The colour 0x00c000
  // is pure green, so green must lead there.
  const RGBA middle = background->pixelAt(7, 15);
  EXPECT_GT(middle.g, middle.r);
  EXPECT_GT(middle.g, middle.b);
  // The mask keeps the rounded corner of the background clear.
  EXPECT_EQ(background->pixelAt(0, 0).a, 0);
}

TEST_F(WidgetResourcesTest, ContentViewAndLabels) {
  const auto view = OmbrixWidget::newContentViewForViewController();
  // The same 320 by 368 area that widgetGetMainFrame gives.
  EXPECT_EQ(view->frame(), Rect(0, 0, 320, 368));
  EXPECT_EQ(view->backgroundColor(), OmbrixStyle::sharedInstance().viewBackgroundColor());
  const auto image = testsupport::renderView(*view);
  // Renders the view as well, so that the background colour is checked as it appears and not only
  // as a property. One step of rounding is allowed for each channel.
  EXPECT_TRUE(pixelIs(*image, 160, 200, RGBA{236, 223, 255, 255}, 1));

  platform::Label label;
  OmbrixWidget::enableFontAutoAdjust(label);
  EXPECT_TRUE(label.adjustsFontSizeToFitWidth());
  // The text may shrink to fit the width, but not below size 12.
  EXPECT_EQ(label.minimumFontSize(), 12);
}

TEST_F(WidgetResourcesTest, PathsAndImageSources) {
  // Set up before the documents directory is asked for, so that the paths are made under the
  // test's own home.
  testsupport::SandboxHome home;
  // Documents are kept in a folder named after the bundle identifier, and names are added below
  // that.
  const auto folder =
      platform::documentsDirectory() / platform::toUtf8(platform::bundleIdentifier());
  EXPECT_EQ(OmbrixWidget::documentResourcePath(), platform::stringFromPath(folder));
  EXPECT_EQ(OmbrixWidget::documentResourcePath(u"ombrixaccount"),
            platform::stringFromPath(folder / "ombrixaccount"));
  // An empty name gives the folder itself, with no separator at its end.
  EXPECT_EQ(OmbrixWidget::documentResourcePath(u""), platform::stringFromPath(folder));
  const std::filesystem::path resources(uikittest::kResourceDir);
  EXPECT_EQ(OmbrixWidget::bundleResourcePath(u"English.lproj/Localizable.strings"),
            platform::stringFromPath(resources / "English.lproj/Localizable.strings"));
  // The leading slash must be dropped before joining: std::filesystem's operator/ would take
  // "/a.html" as absolute and throw away the resource directory.
  EXPECT_EQ(OmbrixWidget::bundleResourcePath(u"/a.html"),
            platform::stringFromPath(resources / "a.html"));

  EXPECT_FALSE(OmbrixWidget::supportsCamera());
  EXPECT_FALSE(OmbrixWidget::supportsLocalGallery());
  // Only the camera is switched on, so the gallery staying off shows that each source type is
  // asked about separately.
  platform::ImagePickerController::setSourceTypeAvailableForTesting(
      platform::ImagePickerSourceType::Camera, true);
  EXPECT_TRUE(OmbrixWidget::supportsCamera());
  EXPECT_FALSE(OmbrixWidget::supportsLocalGallery());
}

// jsonObject accepts only arrays and dictionaries at the top level, while jsonFragment takes
// single values too. Writing has no such limit, so jsonString(12) gives a text that only
// jsonFragment reads back.
TEST_F(WidgetResourcesTest, JsonOnTheSharedParser) {
  platform::Dictionary d;
  d.set(u"a", 1);
  d.set(u"b", Value::array({Value(u"x"), Value(true)}));
  EXPECT_EQ(OmbrixWidget::jsonString(Value(d)), String(u"{\"a\":1,\"b\":[\"x\",true]}"));
  // An apostrophe needs no escape in JSON and is written as it is.
  EXPECT_EQ(OmbrixWidget::jsonString(Value(u"it's")), String(u"\"it's\""));
  EXPECT_EQ(OmbrixWidget::jsonString(Value(12)), String(u"12"));
  // An absent value gives no text at all, not "null".
  EXPECT_EQ(OmbrixWidget::jsonString(Value()), std::nullopt);

  EXPECT_EQ(OmbrixWidget::jsonObject(u"{\"a\":1,\"b\":[\"x\",true]}"), Value(d));
  EXPECT_EQ(OmbrixWidget::newJsonObject(u"[1,2]"), Value::array({1, 2}));
  EXPECT_TRUE(OmbrixWidget::jsonObject(u"12").isAbsent());  // not a container
  EXPECT_TRUE(OmbrixWidget::jsonObject(u"[1,").isAbsent());
  // The cast gives the null pointer its type, so that the call is one with a missing text and not
  // an empty one.
  EXPECT_TRUE(OmbrixWidget::jsonObject(static_cast<const String*>(nullptr)).isAbsent());
  EXPECT_EQ(OmbrixWidget::jsonFragment(u"12"), Value(12));
  EXPECT_EQ(OmbrixWidget::jsonFragment(u"\"x\""), Value(u"x"));
  EXPECT_TRUE(OmbrixWidget::jsonFragment(u"nope").isAbsent());

  // Any thread: the calls take turns on the one parser.
  std::vector<std::thread> threads;
  // The threads only count mismatches; the one check follows after all of them have ended.
  std::atomic<int> wrong{0};
  for (int t = 0; t < 4; ++t) {
    // t is copied because the loop changes it while the threads run. The counter is shared by
    // reference and outlives them, thanks to the joins below.
    threads.emplace_back([&, t] {
      for (int i = 0; i < 200; ++i) {
        // Each value carries its thread and round, so text mixed up between two calls would not
        // compare equal. In all there are 4 * 200 = 800 round trips.
        const Value v = Value::array({t, i, Value(u"text")});
        const auto text = OmbrixWidget::jsonString(v);
        // The missing text is tested first, since the second part dereferences it.
        if (!text || OmbrixWidget::jsonObject(*text) != v) ++wrong;
      }
    });
  }
  // A thread that is still joinable when destroyed ends the program, and the counter is final only
  // after every join.
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(wrong.load(), 0);
}

}  // namespace

namespace {

// Puts real buttons on a content view and checks the drawn pixels, joining what the other tests
// check apart: table images, caps, frames and the view's colour.
TEST_F(WidgetResourcesTest, ButtonsRenderOnAContentView) {
  OmbrixWidget::initResources();
  const auto screen = OmbrixWidget::newContentViewForViewController();
  const std::pair<platform::ButtonPtr, Rect> buttons[] = {
      {OmbrixWidget::newInputBarButton(), Rect(10, 10, 80, 30)},
      {OmbrixWidget::newIMBarButton(), Rect(100, 10, 120, 33)},
      {OmbrixWidget::newDorvButton(), Rect(10, 60, 140, 40)},
      {OmbrixWidget::newBarBackButton(), Rect(160, 60, 70, 30)},
      {OmbrixWidget::newColoredBarButton(0x2080ff), Rect(240, 60, 60, 33)},
  };
  for (const auto& [button, frame] : buttons) {
    // The frame replaces any size that the factory set, so the backgrounds have to stretch to it.
    button->setFrame(frame);
    button->setTitle(u"OK");
    screen->addSubview(button);
  }
  testsupport::saveRenderForInspection(*screen, "widget-buttons");
  const auto image = testsupport::renderView(*screen);
  ASSERT_TRUE(image);
  // The image behind newInputBarButton, the first button, whose top left corner lies at (10, 10).
  const ImagePtr blue = OmbrixWidget::imageForId(kImageInputBarBlue);
  // The rounded corner shows the screen behind; a point of the left cap and of the stretched
  // middle show the background's own pixels.
  EXPECT_TRUE(pixelIs(*image, 10, 10, RGBA{236, 223, 255, 255}, 1));
  // Less the origin this is (3, 15) in the button, inside the left cap of 7, so the source pixel
  // has the same coordinates.
  EXPECT_TRUE(pixelIs(*image, 13, 25, blue->pixelAt(3, 15)));
  // Less the origin this is (20, 4), past the cap, so every such column shows source column 7. The
  // row stays 4.
  EXPECT_TRUE(pixelIs(*image, 30, 14, blue->pixelAt(7, 4)));
}

}  // namespace
