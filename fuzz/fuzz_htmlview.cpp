// Builds an element tree from arbitrary bytes (a small program: open and close elements of
// the view's tags, add text with surrogates and line feeds, set attributes to telling values)
// and lays it out in a view of a width the bytes choose, gives the bytes to its image
// requests as a picture and lays it out again, then taps every view it made. Nothing may
// crash or stall; no pass makes more views than the cap, and every view starts at x >= 0.
#include <cstdlib>
#include <memory>
#include <vector>

#include "core/PUrl.h"
#include "fuzz/FuzzSetup.h"
#include "platform/foundation/Data.h"
#include "platform/foundation/RunLoop.h"
#include "platform/gfx/TextMeasurer.h"
#include "uikit/PHtmlView.h"

namespace {

using ombrix::PHtmlElement;
using platform::String;

constexpr const char16_t* kFuzzTags[] = {u"input", u"a",  u"br",   u"img",  u"b", u"i",
                                         u"font",  u"hr", u"span", u"head", u"p", u"A"};
constexpr const char16_t* kFuzzAttributeNames[] = {
    u"type", u"height", u"w",    u"size",    u"color",    u"src",    u"value",
    u"rows", u"width",  u"name", u"checked", u"readonly", u"margin", u"keyboard"};
constexpr const char16_t* kFuzzAttributeValues[] = {u"submit",        u"reset",
                                                    u"text",          u"password",
                                                    u"phone",         u"input",
                                                    u"checkbox",      u"radio",
                                                    u"hidden",        u"1",
                                                    u"true",          u"#ff8800",
                                                    u"#zz",           u"-7",
                                                    u"2147483647",    u"local:///checkbox1.png",
                                                    u"local:///../x", u"http://127.0.0.1/x.png",
                                                    u"myname",        u"callphone3",
                                                    u"email",         u""};

class FuzzDelegate : public ombrix::PElementViewDelegate {
 public:
  void linkTouched(platform::View&, PHtmlElement&) override {}
  void buttonTouched(platform::Button&, PHtmlElement&) override {}
  std::shared_ptr<ombrix::PUrl> newImageFromUrl(const String& url) override {
    return ombrix::PUrl::createWithString(url);
  }
};

struct FuzzBytes {
  const uint8_t* data;
  size_t size;
  size_t at = 0;
  bool more() const { return at < size; }
  uint8_t next() { return at < size ? data[at++] : 0; }
};

char16_t fuzzUnit(uint8_t b) {
  if (b < 0x60) return char16_t(u' ' + b % 95);
  if (b < 0x80) return u' ';
  if (b < 0xa0) return u'\n';
  if (b < 0xc0) return 0x6F22;
  if (b < 0xe0) return 0xD83D;  // pairs with the next unit when that is a low one
  return 0xDE00;
}

std::shared_ptr<PHtmlElement> fuzzTree(FuzzBytes& in) {
  auto root = PHtmlElement::container();
  std::vector<PHtmlElement*> open{root.get()};
  while (in.more()) {
    switch (in.next() % 6) {
      case 0: {
        auto element = PHtmlElement::element(kFuzzTags[in.next() % std::size(kFuzzTags)]);
        PHtmlElement* made = element.get();
        open.back()->addChild(std::move(element));
        if (open.size() < 1000) open.push_back(made);
        break;
      }
      case 1:
        if (open.size() > 1) open.pop_back();
        break;
      case 2: {
        String text;
        for (int n = in.next() % 64; n > 0 && in.more(); --n) text += fuzzUnit(in.next());
        open.back()->addChild(PHtmlElement::text(text));
        break;
      }
      case 3: {
        const char16_t* name = kFuzzAttributeNames[in.next() % std::size(kFuzzAttributeNames)];
        const uint8_t pick = in.next();
        platform::Value value =
            pick & 0x80
                ? platform::Value(int(pick & 0x7f) - 16)
                : platform::Value(kFuzzAttributeValues[pick % std::size(kFuzzAttributeValues)]);
        open.back()->putAttribute(name, value);
        break;
      }
      case 4: {
        auto node = PHtmlElement::container();
        node->setType(int8_t(in.next()));
        PHtmlElement* made = node.get();
        open.back()->addChild(std::move(node));
        if (open.size() < 1000) open.push_back(made);
        break;
      }
      default:
        // Moves a recent node under the current one (refused when that would make a cycle).
        if (open.size() > 2)
          open.back()->addChild(open[open.size() / 2]->children().empty()
                                    ? nullptr
                                    : open[open.size() / 2]->children().front());
        break;
    }
  }
  return root;
}

void checkPass(const ombrix::PHtmlView& view) {
  if (view.tagCount() < 1 || view.tagCount() > ombrix::PHtmlView::kMaxLayoutViews + 1) std::abort();
  for (const auto& sub : view.subviews())
    if (!(sub->frame().origin.x >= 0)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool ready = [] {
    platform::RunLoop::setMainThisThread();
    // Fixed widths keep runs deterministic and quick; the layout's WARN lines are expected.
    platform::TextMeasurer::setShared(std::make_shared<platform::FixedTextMeasurer>());
    fuzzsetup::quietConsole();
    return true;
  }();
  (void)ready;
  if (size == 0) return 0;
  FuzzBytes in{data, size};
  const uint8_t widthByte = in.next();
  const float width = widthByte == 0 ? 0.5f : float(widthByte) * 2;
  FuzzDelegate delegate;
  auto view = std::make_shared<ombrix::PHtmlView>(fuzzTree(in), platform::Rect(0, 0, width, 480));
  view->setHtmlViewDelegate(&delegate);
  view->setUserFieldsSource([] { return ombrix::PHtmlView::UserFields{u"me", u"8613912345678"}; });
  view->refreshView();
  checkPass(*view);

  view->updateImageData(platform::Data(data, data + size), u"http://127.0.0.1/x.png");
  checkPass(*view);
  const auto views = view->subviews();
  for (size_t i = 0; i < views.size() && i < 64; ++i) views[i]->simulateTap();
  view->refreshView();
  checkPass(*view);
  view.reset();
  // Layout requests queue on the main loop: run them, so nothing piles up between inputs.
  for (int i = 0; i < 100 && platform::RunLoop::main().runFor(0); ++i) {
  }
  return 0;
}
