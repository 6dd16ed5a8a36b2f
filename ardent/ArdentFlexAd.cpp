/*
 * Builds an ad's view tree from a markup dictionary and reports one outcome to a delegate. start()
 * begins a download for each accepted asset and passes touch settings to the container; each
 * success moves bytes from downloads_ into assets_, and once downloads_ is empty finish() builds
 * the tree, while one failure ends the whole load. Building is recursive: viewsFromArray picks a
 * builder by kind code, and the pages builder calls it again for each page. It waits for the
 * downloads because an image element whose bytes are not in assets_ is dropped. The parsing
 * helpers turn loosely typed values into numbers, geometry, colours and animation parts, so the
 * builders can read optional keys without checking them first.
 */
#include "ardent/ArdentFlexAd.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "ardent/ArdentSettings.h"
#include "platform/foundation/Console.h"
#include "platform/foundation/ThreadChecker.h"
#include "platform/gfx/Font.h"

namespace ombrix {

namespace {

using platform::Value;

// Looking up a key in something that is no dictionary gives the shared absent value, so lookups
// need no check beforehand and the parsers turn the result into their default. The result is a
// reference, so it must not be kept longer than the dictionary it came from.
const Value& field(const Value& dictionary, const char16_t* key) {
  static const Value absent;
  if (!dictionary.isDictionary()) return absent;
  return dictionary.dictionary().get(Value(key));
}

// Text read as the device's text values read it: leading white space, then a sign and digits;
// for a float also a decimal point with digits and an exponent. No hexadecimal, no locale, no
// infinities; text with no leading number reads as 0.
bool isMarkupSpace(char16_t c) {
  return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r' || c == u'\v' || c == u'\f';
}
bool isMarkupDigit(char16_t c) {
  return c >= u'0' && c <= u'9';
}

// Copies the numeric prefix into a narrow string and lets from_chars convert it, which ignores the
// locale. For example "  +12.5e2px" is collected as "+12.5e2" and reads as 1250. Narrowing each
// character is lossless because only ASCII signs, digits, the point and the exponent get this far.
double leadingDecimal(const platform::String& text) {
  size_t i = 0;
  const size_t n = text.size();
  while (i < n && isMarkupSpace(text[i])) ++i;
  std::string number;
  if (i < n && (text[i] == u'+' || text[i] == u'-')) number += char(text[i++]);
  // Counts digits on both sides of the point, so ".5" and "5." are numbers while "-" and "." alone
  // read as 0.
  size_t digits = 0;
  for (; i < n && isMarkupDigit(text[i]); ++i, ++digits) number += char(text[i]);
  if (i < n && text[i] == u'.') {
    number += '.';
    for (++i; i < n && isMarkupDigit(text[i]); ++i, ++digits) number += char(text[i]);
  }
  if (digits == 0) return 0;
  // The exponent is gathered apart and joined only if a digit follows it, so "3em" reads as 3 and
  // "2e+" as 2 instead of upsetting the conversion.
  if (i < n && (text[i] == u'e' || text[i] == u'E')) {
    size_t j = i + 1;
    std::string exponent = "e";
    if (j < n && (text[j] == u'+' || text[j] == u'-')) exponent += char(text[j++]);
    if (j < n && isMarkupDigit(text[j])) {
      for (; j < n && isMarkupDigit(text[j]); ++j) exponent += char(text[j]);
      number += exponent;
    }
  }
  double v = 0;
  // from_chars takes a leading minus but not a plus, so a plus is stepped over. The string cannot
  // be empty here, since at least one digit was found.
  const char* first = number.c_str() + (number[0] == '+' ? 1 : 0);
  std::from_chars(first, number.c_str() + number.size(), v);  // out of range: stays 0
  return std::isfinite(v) ? v : 0;
}

double leadingInteger(const platform::String& text) {
  size_t i = 0;
  const size_t n = text.size();
  while (i < n && isMarkupSpace(text[i])) ++i;
  bool negative = false;
  if (i < n && (text[i] == u'+' || text[i] == u'-')) negative = text[i++] == u'-';
  double v = 0;
  // The cap at 1e10 on every step keeps a very long run of digits from growing to infinity. It
  // lies outside the 32-bit range, so integerWithValue still clamps such text to its limit. The
  // loop stops at a point, so "12.9" gives 12.
  for (; i < n && isMarkupDigit(text[i]); ++i) v = std::min(v * 10 + (text[i] - u'0'), 1e10);
  return negative ? -v : v;
}

// A number or numeric text; none for anything else.
std::optional<double> numberOf(const Value& value) {
  if (value.isNumber()) return value.doubleValue();
  // Text always yields a number here, so "abc" counts as 0 and not as none. A caller's default
  // therefore applies to absent values and other kinds, not to unreadable text.
  if (value.isString()) return leadingDecimal(value.string());
  return std::nullopt;
}

// Reads `count` numbers from an array; none when it is no array, is too short or holds a
// value that is neither a number nor text.
std::optional<std::vector<float>> numbersOf(const Value& value, size_t count) {
  // Only a short array is refused; extra members are ignored, so five numbers still make a
  // rectangle from the first four.
  if (!value.isArray() || value.arrayValue().size() < count) return std::nullopt;
  std::vector<float> out;
  out.reserve(count);
  for (size_t i = 0; i < count; ++i) {
    auto n = numberOf(value.arrayValue()[i]);
    if (!n) return std::nullopt;
    out.push_back(float(*n));
  }
  return out;
}

struct Colors {
  bool set = false;
  platform::Color primary, secondary, background;
};
Colors& colors() {
  static Colors c;
  return c;
}

// The first call fills the shared colours and marks them set, even when its delegate is null, and
// later calls return them without looking at their own delegate. Each colour the delegate leaves
// out keeps its built-in default independently of the others.
const Colors& colorsFor(ArdentDelegate* delegate) {
  Colors& c = colors();
  if (c.set) return c;
  c.primary = platform::Color::white();
  c.secondary = platform::Color::white();
  c.background = platform::Color::rgb(0.443f, 0.514f, 0.631f);
  if (delegate) {
    if (auto v = delegate->primaryTextColor()) c.primary = *v;
    if (auto v = delegate->secondaryTextColor()) c.secondary = *v;
    if (auto v = delegate->adBackgroundColor()) c.background = *v;
  }
  c.set = true;
  return c;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Values

float ArdentMarkupParsing::floatWithValue(const Value& value, float def) {
  auto n = numberOf(value);
  return n ? float(*n) : def;
}

// Text goes through leadingInteger, so the text "1e3" gives 1 while the number 1e3 gives 1000.
// Fractions are cut toward zero, so -2.7 becomes -2, and the result is held to the 32-bit range,
// which lets callers narrow it to int32_t without loss.
int64_t ArdentMarkupParsing::integerWithValue(const Value& value, int64_t def) {
  std::optional<double> n;
  if (value.isNumber()) n = value.doubleValue();
  if (value.isString()) n = leadingInteger(value.string());
  if (!n) return def;
  constexpr double lo = double(std::numeric_limits<int32_t>::min());
  constexpr double hi = double(std::numeric_limits<int32_t>::max());
  return int64_t(std::clamp(std::trunc(*n), lo, hi));
}

// Text is judged by the first character left after white space, one sign and any zeros: "yes", "T"
// and "007" are true, "no" is false. The text "0.5" is false because the point is what remains,
// whereas the number 0.5 is true.
bool ArdentMarkupParsing::boolWithValue(const Value& value, bool def) {
  if (value.isNumber()) return value.doubleValue() != 0;
  if (!value.isString()) return def;
  const platform::String& s = value.string();
  size_t i = 0;
  while (i < s.size() && (s[i] == u' ' || s[i] == u'\t' || s[i] == u'\n')) ++i;
  if (i < s.size() && (s[i] == u'+' || s[i] == u'-')) ++i;
  while (i < s.size() && s[i] == u'0') ++i;
  // Empty text and text of zeros only are false, not the default.
  if (i >= s.size()) return false;
  const char16_t c = s[i];
  return c == u'Y' || c == u'y' || c == u'T' || c == u't' || (c >= u'1' && c <= u'9');
}

platform::Rect ArdentMarkupParsing::rectWithValue(const Value& value, const platform::Rect& def) {
  auto n = numbersOf(value, 4);
  return n ? platform::Rect{(*n)[0], (*n)[1], (*n)[2], (*n)[3]} : def;
}

platform::Point ArdentMarkupParsing::pointWithValue(const Value& value, platform::Point def) {
  auto n = numbersOf(value, 2);
  return n ? platform::Point{(*n)[0], (*n)[1]} : def;
}

platform::Size ArdentMarkupParsing::sizeWithValue(const Value& value, platform::Size def) {
  auto n = numbersOf(value, 2);
  return n ? platform::Size{(*n)[0], (*n)[1]} : def;
}

// Keeps "no colour given" apart from any real colour, which labelFromDictionary needs to choose
// between an explicit colour and the host's. All four components are required; three numbers give
// none.
std::optional<platform::Color> ArdentMarkupParsing::optionalColorWithValue(const Value& value) {
  auto n = numbersOf(value, 4);
  if (!n) return std::nullopt;
  return platform::Color::rgb((*n)[0], (*n)[1], (*n)[2], (*n)[3]);
}

platform::Color ArdentMarkupParsing::colorWithValue(const Value& value,
                                                    const platform::Color& def) {
  return optionalColorWithValue(value).value_or(def);
}

platform::AffineTransform ArdentMarkupParsing::affineTransformWithValue(
    const Value& value, const platform::AffineTransform& def) {
  auto n = numbersOf(value, 6);
  return n ? platform::AffineTransform{(*n)[0], (*n)[1], (*n)[2], (*n)[3], (*n)[4], (*n)[5]} : def;
}

platform::Transform3D ArdentMarkupParsing::transform3DWithValue(const Value& value,
                                                                const platform::Transform3D& def) {
  auto n = numbersOf(value, 16);
  if (!n) return def;
  platform::Transform3D t;
  // The sixteen numbers go into the matrix in the order the markup lists them, with no
  // transposing.
  std::copy(n->begin(), n->end(), t.m.begin());
  return t;
}

// The value's code is tried first, then the default code, then linear, so an unknown code in the
// markup never leaves the result without a name.
platform::String ArdentMarkupParsing::timingFunctionWithValue(const Value& value,
                                                              platform::StringView defaultCode) {
  auto map = [](platform::StringView code) -> const char16_t* {
    if (code == u"l") return platform::kTimingFunctionLinear;
    if (code == u"i") return platform::kTimingFunctionEaseIn;
    if (code == u"o") return platform::kTimingFunctionEaseOut;
    if (code == u"io") return platform::kTimingFunctionEaseInEaseOut;
    return nullptr;
  };
  if (value.isString())
    if (const char16_t* name = map(value.string())) return name;
  const char16_t* name = map(defaultCode);
  return name ? name : platform::kTimingFunctionLinear;
}

platform::String ArdentMarkupParsing::fillModeWithValue(const Value& value,
                                                        platform::StringView defaultCode) {
  auto map = [](platform::StringView code) -> const char16_t* {
    if (code == u"r") return platform::kFillModeRemoved;
    if (code == u"f") return platform::kFillModeForwards;
    if (code == u"b") return platform::kFillModeBackwards;
    if (code == u"fb") return platform::kFillModeBoth;
    return nullptr;
  };
  if (value.isString())
    if (const char16_t* name = map(value.string())) return name;
  const char16_t* name = map(defaultCode);
  return name ? name : platform::kFillModeRemoved;
}

// Besides supplying start values, this decides which type codes exist: an empty result is how
// valueOfType recognises an unknown one.
std::optional<platform::AnimatedValue> ArdentMarkupParsing::defaultFromValue(
    platform::StringView type) {
  if (type == u"F") return platform::AnimatedValue(0.0f);
  if (type == u"R") return platform::AnimatedValue(platform::Rect());
  if (type == u"P") return platform::AnimatedValue(platform::Point());
  if (type == u"S") return platform::AnimatedValue(platform::Size());
  if (type == u"AT") return platform::AnimatedValue(platform::AffineTransform());
  if (type == u"T3") return platform::AnimatedValue(platform::Transform3D::identity());
  return std::nullopt;
}

std::optional<platform::AnimatedValue> ArdentMarkupParsing::defaultToValue(
    platform::StringView type) {
  // Only floats get a different end value, so a float animation with neither end given runs from 0
  // to 1. For the other types the default start and end are equal.
  if (type == u"F") return platform::AnimatedValue(1.0f);
  return defaultFromValue(type);
}

std::optional<platform::AnimatedValue> ArdentMarkupParsing::valueOfType(platform::StringView type,
                                                                        const Value& value,
                                                                        DefaultProvider provider) {
  // The provider's answer both confirms the type code and serves as the fallback. It must hold the
  // type that the matching branch below extracts with std::get.
  auto def = provider(type);
  if (!def) return std::nullopt;
  if (type == u"F") return platform::AnimatedValue(floatWithValue(value, std::get<float>(*def)));
  if (type == u"R")
    return platform::AnimatedValue(rectWithValue(value, std::get<platform::Rect>(*def)));
  if (type == u"P")
    return platform::AnimatedValue(pointWithValue(value, std::get<platform::Point>(*def)));
  if (type == u"S")
    return platform::AnimatedValue(sizeWithValue(value, std::get<platform::Size>(*def)));
  if (type == u"AT")
    return platform::AnimatedValue(
        affineTransformWithValue(value, std::get<platform::AffineTransform>(*def)));
  // Only "T3" gets this far, because both default providers return none for codes not handled
  // above. A code added to them needs a branch of its own before this point.
  return platform::AnimatedValue(
      transform3DWithValue(value, std::get<platform::Transform3D>(*def)));
}

// ---------------------------------------------------------------------------------------------
// Animations

std::optional<platform::BasicAnimation> ArdentFlexAd::basicAnimationFromDictionary(
    const Value& item) {
  // Without a key path and a type code there is nothing to animate, so the item is dropped.
  // Missing end values are tolerated and come from the type's defaults. Duration, repeat count and
  // the other timing fields are filled in later by animationGroupFromArray.
  const Value& keyPath = field(item, u"kp");
  const Value& type = field(item, u"vt");
  if (!keyPath.isString() || !type.isString()) return std::nullopt;
  auto from = ArdentMarkupParsing::valueOfType(type.string(), field(item, u"fv"),
                                               &ArdentMarkupParsing::defaultFromValue);
  auto to = ArdentMarkupParsing::valueOfType(type.string(), field(item, u"tv"),
                                             &ArdentMarkupParsing::defaultToValue);
  if (!from || !to) return std::nullopt;
  platform::BasicAnimation a;
  a.keyPath = keyPath.string();
  a.fromValue = from;
  a.toValue = to;
  a.timingFunction = ArdentMarkupParsing::timingFunctionWithValue(field(item, u"tf"), u"l");
  return a;
}

std::optional<platform::BasicAnimation> ArdentFlexAd::keyframeAnimationFromDictionary(
    const Value& item) {
  const Value& keyPath = field(item, u"kp");
  const Value& type = field(item, u"vt");
  const Value& values = field(item, u"vs");
  // Keyframes are checked more strictly than single values, because times and timing functions
  // have to line up with the values by position. Three values, for instance, go with times 0, 0.3,
  // 1 and two timing functions.
  if (!keyPath.isString() || !type.isString() || !values.isArray()) return std::nullopt;
  const size_t count = values.arrayValue().size();
  platform::BasicAnimation a;
  a.keyPath = keyPath.string();
  // Leaving the key times out is allowed and keeps keyTimes empty. If they are present, a wrong
  // length, a member that is no number, or ends other than 0 and 1 drop the whole animation.
  if (const Value& kt = field(item, u"kt"); !kt.isAbsent()) {
    if (!kt.isArray() || kt.arrayValue().empty() || kt.arrayValue().size() != count)
      return std::nullopt;
    for (const Value& t : kt.arrayValue()) {
      if (!t.isNumber()) return std::nullopt;
      a.keyTimes.push_back(t.doubleValue());
    }
    if (a.keyTimes.front() != 0 || a.keyTimes.back() != 1) return std::nullopt;
  }
  if (const Value& tfs = field(item, u"tfs"); !tfs.isAbsent()) {
    // One timing function belongs to each gap between values, hence one fewer than the values.
    // Adding 1 on this side avoids subtracting from an unsigned count that may be zero.
    if (!tfs.isArray() || tfs.arrayValue().size() + 1 != count) return std::nullopt;
    for (const Value& code : tfs.arrayValue()) {
      // A member that is no text drops the animation, while text with an unknown code merely
      // becomes linear.
      if (!code.isString()) return std::nullopt;
      a.timingFunctions.push_back(ArdentMarkupParsing::timingFunctionWithValue(code, u"l"));
    }
  }
  for (const Value& v : values.arrayValue()) {
    // valueOfType comes back empty only for an unknown type code. With a known type a malformed
    // entry takes the type's end default instead of being skipped, so the values stay in step with
    // the key times.
    if (auto parsed = ArdentMarkupParsing::valueOfType(type.string(), v,
                                                       &ArdentMarkupParsing::defaultToValue))
      a.values.push_back(*parsed);
  }
  return a;
}

std::optional<platform::AnimationGroup> ArdentFlexAd::animationGroupFromArray(
    const Value& array, const Value& properties) const {
  using P = ArdentMarkupParsing;
  if (!array.isArray()) return std::nullopt;
  platform::AnimationGroup group;
  // Tracks when the last child ends, to serve as the group's duration if the markup gives none.
  float latestEnd = 0;
  for (const Value& item : array.arrayValue()) {
    const Value& kind = field(item, u"t");
    // Items without a known kind code, or whose parser refuses them, are skipped and the rest of
    // the group goes on.
    if (!kind.isString()) continue;
    std::optional<platform::BasicAnimation> a;
    if (kind.string() == u"B")
      a = basicAnimationFromDictionary(item);
    else if (kind.string() == u"K")
      a = keyframeAnimationFromDictionary(item);
    if (!a) continue;
    a->beginTime = P::floatWithValue(field(item, u"bt"), 0);
    a->timeOffset = P::floatWithValue(field(item, u"to"), 0);
    a->repeatCount = P::floatWithValue(field(item, u"rc"), 1);
    a->duration = P::floatWithValue(field(item, u"d"), 0.25f);
    a->autoreverses = P::boolWithValue(field(item, u"ar"), false);
    a->removedOnCompletion = P::boolWithValue(field(item, u"roc"), true);
    a->fillMode = P::fillModeWithValue(field(item, u"fm"), u"r");
    a->speed = P::floatWithValue(field(item, u"s"), 1);
    // With begin 1, offset 0, duration 0.25, repeat count 2 and speed 1 this gives 1.5; at speed 2
    // it gives 0.75.
    const double end =
        (a->beginTime + a->timeOffset + a->duration * double(a->repeatCount)) / double(a->speed);
    if (end > latestEnd) latestEnd = float(end);
    group.animations.push_back(std::move(*a));
  }
  // A group with no usable children is reported as none, so the view gets no animation instead of
  // an empty group.
  if (group.animations.empty()) return std::nullopt;
  // The properties may be an absent value, in which case each setting from here on takes its
  // default and the group lasts until its latest child ends.
  group.duration = P::floatWithValue(field(properties, u"d"), latestEnd);
  group.beginTime = P::floatWithValue(field(properties, u"bt"), 0);
  group.timeOffset = P::floatWithValue(field(properties, u"to"), 0);
  group.repeatCount = P::floatWithValue(field(properties, u"rc"), 1);
  group.autoreverses = P::boolWithValue(field(properties, u"ar"), false);
  group.removedOnCompletion = P::boolWithValue(field(properties, u"roc"), true);
  group.fillMode = P::fillModeWithValue(field(properties, u"fm"), u"r");
  group.speed = P::floatWithValue(field(properties, u"s"), 1);
  return group;
}

// ---------------------------------------------------------------------------------------------
// Build

ArdentFlexAd::ArdentFlexAd(platform::Dictionary markup, ArdentFlexAdDelegate* delegate,
                           ArdentDelegate* ardentDelegate, const platform::Rect& frame)
    : markup_(std::move(markup)),
      delegate_(delegate),
      ardentDelegate_(ardentDelegate),
      container_(std::make_shared<ArdentFlexAdContainerView>(frame)) {}

// The downloads were created with this object as their delegate, so those still held are cancelled
// before it goes.
ArdentFlexAd::~ArdentFlexAd() {
  for (auto& d : downloads_) d->cancel();
}

// Clears the set mark too, so the next colour lookup asks its own delegate again.
void ArdentFlexAd::resetColorsForTesting() {
  colors() = Colors();
}
platform::Color ArdentFlexAd::primaryTextColor() const {
  return colorsFor(ardentDelegate_).primary;
}
platform::Color ArdentFlexAd::secondaryTextColor() const {
  return colorsFor(ardentDelegate_).secondary;
}
platform::Color ArdentFlexAd::adBackgroundColor() const {
  return colorsFor(ardentDelegate_).background;
}

void ArdentFlexAd::start() {
  OMBRIX_CHECK_MAIN_THREAD();
  const Value root(markup_);
  const Value& assets = field(root, u"$");
  // A missing asset table is fine and means there is nothing to fetch; only one of the wrong kind
  // fails the ad.
  if (!assets.isAbsent() && !assets.isDictionary()) {
    fail(platform::Error(kErrorDomain, -1, {}));
    return;
  }
  if (assets.isDictionary()) {
    for (const auto& [name, entry] : assets.dictionary()) {
      if (downloads_.size() >= kMaxAssets) break;
      const Value& url = field(entry, u"u");
      // A malformed entry, like one refused below for its address, is passed over without failing
      // the ad. Image elements that name it are dropped during the build.
      if (!name.isString() || !url.isString()) continue;
      if (!ArdentSettings::isWebAddress(url.string())) {
        platform::consoleLogf("Ardent: asset %@ is not a web address.", name.string());
        continue;
      }
      auto download = std::make_unique<ArdentURLDownload>(this, name.string());
      ArdentURLDownload& d = *download;
      // The download joins the list before loading starts, because its report is matched against
      // downloads_ by takeDownload. The reference stays good when the vector grows, since the
      // object itself sits on the heap.
      downloads_.push_back(std::move(download));
      d.loadContentsOfURLAtString(url.string());
    }
  }
  const platform::Rect bounds = container_->bounds();
  platform::Rect area = ArdentMarkupParsing::rectWithValue(field(root, u"ta"), platform::Rect());
  // An area under 44 in either direction is replaced as a whole, not widened: 100 by 30 becomes
  // the container's full bounds.
  if (area.size.width < 44 || area.size.height < 44) area = bounds;
  container_->setTouchableArea(area);
  container_->setInitialTouchIgnoreDuration(
      ArdentMarkupParsing::floatWithValue(field(root, u"itid"), 0));
  container_->setUseCATransaction(ArdentMarkupParsing::boolWithValue(field(root, u"ucat"), true));
  // Reached last because finish() may call the delegate at once, and by then the container's touch
  // settings have to be in place.
  if (downloads_.empty()) finish();
}

void ArdentFlexAd::downloadDidSucceed(ArdentURLDownload& download) {
  OMBRIX_CHECK_MAIN_THREAD();
  std::unique_ptr<ArdentURLDownload> done = takeDownload(downloads_, download);
  // A download no longer in the list has been dealt with already, so its report is ignored.
  if (!done) return;
  // The identifier is the asset's name from the markup table, the same key imageViewFromDictionary
  // looks up.
  assets_[done->identifier()] = done->data();
  done->cancel();
  // The download goes after its report has returned.
  std::shared_ptr<ArdentURLDownload> last(std::move(done));
  // The task is empty on purpose: its capture keeps the download alive until the run loop gets to
  // it. Shared ownership is used because a lambda capturing a unique_ptr could not be copied.
  platform::RunLoop::current().post([last] {});
  if (downloads_.empty()) finish();
}

void ArdentFlexAd::downloadDidFail(ArdentURLDownload& download) {
  OMBRIX_CHECK_MAIN_THREAD();
  // The error is copied out first, so it no longer depends on the download when the delegate
  // receives it at the end.
  const platform::Error error =
      download.error().value_or(platform::Error(kErrorDomain, -2, u"asset download failed"));
  std::shared_ptr<ArdentURLDownload> last = takeDownload(downloads_, download);
  // One failed asset ends the whole ad, so the remaining downloads are cancelled and dropped
  // before the failure is reported.
  for (auto& d : downloads_) d->cancel();
  downloads_.clear();
  // The failed download goes after its report has returned.
  if (last) platform::RunLoop::current().post([last] {});
  fail(error);
}

void ArdentFlexAd::fail(const platform::Error& error) {
  OMBRIX_CHECK_MAIN_THREAD();
  if (reported_) return;
  // Set before the delegate is called, so that a call back into this object finds the outcome
  // settled. The delegate call stays last, with no member used after it.
  reported_ = true;
  if (delegate_) delegate_->flexAdDidFailLoadWithError(*this, error);
}

void ArdentFlexAd::finish() {
  OMBRIX_CHECK_MAIN_THREAD();
  if (reported_) return;
  const Value root(markup_);
  // The views must be built before the assets and markup are cleared below, since image elements
  // decode their bytes from assets_ here.
  for (const auto& view : viewsFromArray(field(root, u"v"))) container_->addSubview(view);
  for (auto& d : downloads_) d->cancel();
  downloads_.clear();
  assets_.clear();
  markup_ = platform::Dictionary();
  reported_ = true;
  if (delegate_) delegate_->flexAdDidLoad(*this);
}

std::vector<std::shared_ptr<platform::View>> ArdentFlexAd::viewsFromArray(const Value& array,
                                                                          int depth) {
  std::vector<std::shared_ptr<platform::View>> out;
  // The top level has depth 0 and each nested set of pages adds 1. At the limit an empty list is
  // returned, so deeper pages exist but hold no views.
  if (!array.isArray() || depth >= kMaxDepth) return out;
  for (const Value& element : array.arrayValue()) {
    // The count is a member, not a local, so the limit covers the whole tree with all nested pages
    // and not each array by itself.
    if (elementsBuilt_ >= kMaxElements) break;
    const Value& kind = field(element, u"t");
    if (!kind.isString()) continue;
    // Counted before building, so an element with an unknown kind or a missing image also uses up
    // part of the limit.
    ++elementsBuilt_;
    const platform::Rect frame = ArdentMarkupParsing::rectWithValue(field(element, u"f"), {});
    std::shared_ptr<platform::View> view;
    const platform::String& k = kind.string();
    if (k == u"l")
      view = labelFromDictionary(element, frame);
    else if (k == u"i")
      view = imageViewFromDictionary(element, frame);
    else if (k == u"bg")
      view = gradientViewFromDictionary(element, frame);
    else if (k == u"p")
      view = pagesViewFromDictionary(element, frame, depth);
    else if (k == u"P")
      view = std::make_shared<ArdentPlainView>(frame);
    // Empty for an unknown kind, a refused page presentation or an image that could not be made.
    if (!view) continue;
    view->setBackgroundColor(
        ArdentMarkupParsing::colorWithValue(field(element, u"bgc"), platform::Color::clear()));
    // Only the presence of the key counts; even a false value selects this view. Views nested in
    // pages come through here before the pages view that holds them.
    if (!field(element, u"cav").isAbsent()) container_->setClickAnimationView(view.get());
    // Animations, tags and the container link apply only to views derived from ArdentFlexAdView;
    // others keep just their frame and background.
    auto* flex = dynamic_cast<ArdentFlexAdView*>(view.get());
    if (flex) {
      const Value& animations = field(element, u"a");
      if (animations.isArray()) {
        const Value& group = field(element, u"ag");
        // Group settings that are no dictionary are passed on as an absent value, so the
        // animations still play with default settings.
        flex->setAnimation(
            animationGroupFromArray(animations, group.isDictionary() ? group : Value()));
      }
      const Value& tag = field(element, u"ut");
      if (tag.isString()) flex->setUiTag(tag.string());
      if (flex->acceptsContainerView()) flex->setContainerView(container_);
    }
    out.push_back(std::move(view));
  }
  return out;
}

std::shared_ptr<platform::View> ArdentFlexAd::labelFromDictionary(const Value& element,
                                                                  const platform::Rect& frame) {
  using P = ArdentMarkupParsing;
  auto label = std::make_shared<ArdentLabelView>(frame);
  label->setBackgroundColor(platform::Color::clear());
  const Value& text = field(element, u"x");
  if (text.isString()) label->setText(text.string());
  const float size = P::floatWithValue(field(element, u"fs"), platform::Font::systemFontSize());
  platform::FontPtr font;
  const Value& name = field(element, u"fn");
  if (name.isString()) font = platform::Font::fontWithName(name.string(), size);
  // An unknown font name falls back to the system font at the size already read, so the label is
  // not lost.
  if (!font) font = platform::Font::systemFont(size);
  label->setFont(font);
  // An explicit colour wins. Otherwise "fc" equal to 1 picks the host's secondary colour, and any
  // other value, or none, the primary one.
  if (auto colour = P::optionalColorWithValue(field(element, u"fco")))
    label->setTextColor(*colour);
  else
    label->setTextColor(P::integerWithValue(field(element, u"fc"), 0) == 1 ? secondaryTextColor()
                                                                           : primaryTextColor());
  label->setAdjustsFontSizeToFitWidth(P::boolWithValue(field(element, u"afstfw"), true));
  label->setMinimumFontSize(P::floatWithValue(field(element, u"mfs"), 8));
  label->setNumberOfLines(int32_t(P::integerWithValue(field(element, u"nol"), 1)));
  return label;
}

std::shared_ptr<platform::View> ArdentFlexAd::imageViewFromDictionary(const Value& element,
                                                                      const platform::Rect& frame) {
  using P = ArdentMarkupParsing;
  const Value& name = field(element, u"$");
  // The image is dropped if it has no name, if its asset was never accepted, or if the bytes do
  // not decode.
  if (!name.isString()) return nullptr;
  auto asset = assets_.find(name.string());
  if (asset == assets_.end()) return nullptr;
  auto image = platform::Image::decode(asset->second);
  if (!image) return nullptr;
  auto view = std::make_shared<ArdentImageView>(frame, image);
  view->beveled = P::boolWithValue(field(element, u"b"), false);
  // The bevel settings are read only when the bevel is on; otherwise the view keeps the values it
  // was constructed with.
  if (view->beveled) {
    view->bevelWidth = P::floatWithValue(field(element, u"bw"), 0.5f);
    view->bevelRadius = P::floatWithValue(field(element, u"br"), 6.5f);
    view->bevelCornerMeetingPoint = P::floatWithValue(field(element, u"bcmp"), 0.5f);
    view->bevelDarkColor = P::colorWithValue(field(element, u"bdc"), platform::Color::grey(0.4f));
    view->bevelLightColor =
        P::colorWithValue(field(element, u"blc"), platform::Color::grey(0.937f));
  }
  return view;
}

// Without a colour of its own the gradient takes the shared ad background colour, which may come
// from the host.
std::shared_ptr<platform::View> ArdentFlexAd::gradientViewFromDictionary(
    const Value& element, const platform::Rect& frame) {
  using P = ArdentMarkupParsing;
  // "ia" sets only the alpha at the top; the end point stays where plain banners have it.
  return std::make_shared<ArdentGradientView>(
      frame, P::colorWithValue(field(element, u"bc"), adBackgroundColor()),
      P::floatWithValue(field(element, u"ia"), 0.5f), kGradientEndPoint);
}

std::shared_ptr<platform::View> ArdentFlexAd::pagesViewFromDictionary(const Value& element,
                                                                      const platform::Rect& frame,
                                                                      int depth) {
  const Value& presentation = field(element, u"pr");
  // A missing presentation, or one that is no text, is accepted like "s"; any other text drops the
  // element with all its pages.
  if (presentation.isString() && presentation.string() != u"s") return nullptr;
  // Negative pages are raised to 0 before the unsigned cast, where -1 would otherwise become
  // 4294967295.
  const int64_t first =
      std::max<int64_t>(0, ArdentMarkupParsing::integerWithValue(field(element, u"ip"), 0));
  auto pages = std::make_shared<ArdentPagingScrollView>(frame, uint32_t(first));
  const Value& list = field(element, u"p");
  const size_t count = list.isArray() ? list.arrayValue().size() : 0;
  // The count comes from the list itself, so a page that is malformed or has no views still keeps
  // its place and the later pages keep their index.
  pages->setNumberOfPages(uint32_t(count), container_);
  for (size_t i = 0; i < count; ++i) {
    // Passing depth + 1 is what makes the nesting limit work. The element limit is shared too, so
    // pages late in a large ad can come out empty.
    for (const auto& view : viewsFromArray(field(list.arrayValue()[i], u"v"), depth + 1))
      pages->addContentSubview(view, uint32_t(i));
  }
  return pages;
}

}  // namespace ombrix
