/*
 * Turns a map of numbered fields into a contact's name, phones, sort order and chat answers, and
 * converts that map from and to an address-book person. initWithPerson fills the map and save
 * writes it back; both use the same wide-name test, so first and last names return to their
 * places. Reads go through field, which treats a null value as absent. Name, user id and type are
 * cached on first use, and setField and setUi leave those caches alone, so the map should be
 * filled before they are first asked for.
 */
#include "messaging/vCard.h"

#include <array>
#include <cmath>

#include "core/ArrayCategories.h"
#include "core/LocalizedStrings.h"
#include "core/Tracer.h"
#include "messaging/IMCommands.h"
#include "messaging/VoipSignal.h"
#include "platform/foundation/Format.h"
#include "platform/foundation/StringCase.h"

namespace ombrix {

using platform::Dictionary;
using platform::LabeledValue;
using platform::Person;
using platform::PersonMultiProperty;
using platform::PersonProperty;
using platform::String;
using platform::Value;

namespace {

// A name part is wide when it begins at U+0100 or above (a script written without spaces
// between the parts).
bool isWidePart(const String* part) {
  // Only the first character counts: U+00E9 is not wide, U+738B is. A missing or empty part is not
  // wide.
  return part && !part->empty() && (*part)[0] >= 0x100;
}

// Gives null for an absent field or one that is not a string. The pointer leads into the card's
// own map, so it is good only until that field changes.
const String* textField(const vCard& card, int32_t key) {
  const Value& v = card.field(key);
  return v.isString() ? &v.string() : nullptr;
}

// "(555) 123-4567" becomes "5551234567"; other characters, such as a leading plus, stay.
String strippedPhone(const String& number) {
  String out;
  out.reserve(number.size());
  for (char16_t c : number)
    if (c != u' ' && c != u'(' && c != u')' && c != u'-') out.push_back(c);
  return out;
}

// Labels other than these four, custom ones included, share the slot kContactPhoneOther2;
// initWithPerson looks for another slot when the chosen one is taken.
int32_t phoneKeyForLabel(const String& label) {
  if (label == platform::kPersonPhoneMobileLabel) return kContactPhoneMobile;
  if (label == platform::kPersonPhoneMainLabel) return kContactPhoneMain;
  if (label == platform::kPersonPhoneHomeFaxLabel) return kContactPhoneHomeFax;
  if (label == platform::kPersonPhoneWorkFaxLabel) return kContactPhoneWorkFax;
  return kContactPhoneOther2;
}

const char16_t* phoneLabelForKey(int32_t key) {
  switch (key) {
    case kContactPhoneMain:
      return platform::kPersonPhoneMainLabel;
    case kContactPhoneHomeFax:
      return platform::kPersonPhoneHomeFaxLabel;
    case kContactPhoneWorkFax:
      return platform::kPersonPhoneWorkFaxLabel;
    // Slots 7, 8 and 9 all go out as mobile; on reading back, the first takes 7 and the rest look
    // for a free slot.
    default:
      return platform::kPersonPhoneMobileLabel;
  }
}

constexpr std::array<const char16_t*, 3> kEmailLabels = {u"home", u"work", u"other"};

}  // namespace

std::optional<String> loadstr(const Person& person, PersonProperty property) {
  return person.value(property);
}

int64_t loaddate(const Person& person) {
  const std::optional<double> seconds = person.birthday();
  if (!seconds) return 0;
  // Shift the epoch, then scale: 0 seconds, the start of 2001, gives 978307200000. The result is
  // 64-bit because such values do not fit in 32 bits.
  return static_cast<int64_t>((*seconds + platform::kTimeIntervalSince1970To2001) * 1000);
}

void savedate(Person& person, int64_t milliseconds) {
  person.setBirthday(static_cast<double>(milliseconds) * 0.001 -
                     platform::kTimeIntervalSince1970To2001);
}

// --- Fields

const Value& vCard::field(int32_t key) const {
  const Value& v = ui_.get(Value(key));
  return v.isNull() ? platform::absentValue() : v;
}

void vCard::setField(int32_t key, Value value) {
  ui_.set(Value(key), std::move(value));
}

int32_t vCard::userid() const {
  // kUnset means not read yet; 0 could not, being the answer for a card without a user id.
  if (userId_ == kUnset) {
    const Value& v = field(kContactUserId);
    userId_ = v ? intValueOf(v) : 0;
  }
  return userId_;
}

void vCard::setUserid(int32_t userId) {
  userId_ = userId;
  setField(kContactUserId, Value(userId));
}

int32_t vCard::type() const {
  if (type_ == kUnset) {
    const Value& v = field(kContactType);
    type_ = v ? intValueOf(v) : -1;
  }
  return type_;
}

void vCard::setType(int32_t type) {
  type_ = type;
  setField(kContactType, Value(type));
}

String vCard::getname() const {
  if (name_) return *name_;
  const String* a = textField(*this, kContactName0);
  const String* b = textField(*this, kContactName1);
  const bool aFilled = a && !a->empty(), bFilled = b && !b->empty();
  String name;
  // With a wide part the name runs key 0, key 1 without a space. Otherwise key 1 comes first:
  // "Smith" in key 0 and "John" in key 1 give "John Smith", and an empty part brings no stray
  // space.
  if (isWidePart(a) || (isWidePart(b) && a)) {
    if (aFilled) name = *a;
    if (bFilled) name += *b;
  } else if (isWidePart(b)) {
    name = *b;
  } else {
    if (bFilled) name = *b;
    if (aFilled) {
      if (!name.empty()) name += u' ';
      name += *a;
    }
  }
  name_ = name;
  return name;
}

std::optional<String> vCard::getFirstTel() const {
  for (int32_t key = kContactPhoneMain; key <= kContactPhoneOther2; ++key)
    if (const String* tel = textField(*this, key)) return *tel;
  return std::nullopt;
}

Value vCard::gettels() const {
  platform::Array tels;
  for (int32_t key = kContactPhoneMain; key <= kContactPhoneOther2; ++key)
    if (const String* tel = textField(*this, key)) tels.emplace_back(*tel);
  if (tels.empty()) return Value();
  if (tels.size() == 1) return tels[0];
  return Value(std::move(tels));
}

bool vCard::supportOfflineMessage() const {
  auto it = options_.find(kFriendOptionOffline);
  // The option is a set of bits: 1 allows messages only, 2 games only, 3 both. A card without the
  // option supports neither.
  return it != options_.end() && (intValueOf(it->second) & kOptionOfflineMessage) != 0;
}

bool vCard::supportOfflineGame() const {
  auto it = options_.find(kFriendOptionOffline);
  return it != options_.end() && (intValueOf(it->second) & kOptionOfflineGame) != 0;
}

// --- Order and equality

int32_t vCard::compareTo(const vCard& other) const {
  const bool on = state() != kPresenceOffline, otherOn = other.state() != kPresenceOffline;
  // Each test decides only when the cards differ in it: online first, then cards with a user id,
  // then type, then name.
  if (on != otherOn) return on ? -1 : 1;
  const bool member = userid() > 0, otherMember = other.userid() > 0;
  if (member != otherMember) return member ? -1 : 1;
  const int32_t t = type(), u = other.type();
  if (t != u) {
    // Type 0 leads and the others run downwards: 0, 3, 1, with a missing type (-1) after them.
    if (t == 0) return -1;
    if (u == 0) return 1;
    return t > u ? -1 : 1;
  }
  if (this == &other) return 0;
  return platform::caseInsensitiveCompare(getname(), other.getname());
}

bool vCard::isEqualSub(const vCard& other, int32_t i, int32_t j) const {
  const Value& a = field(i);
  const Value& b = other.field(j);
  if (!a || !b) return !a && !b;
  return a == b;
}

bool vCard::isEqualTovCard(const vCard& other) const {
  // The range ends at the note, so the user id (100) and the time stamp (200) play no part: two
  // cards can match though only one of them has these.
  for (int32_t key = -1; key <= kContactNote; ++key) {
    if (key >= kContactPhoneMobile && key <= kContactPhoneOther2) continue;
    if (!isEqualSub(other, key, key)) return false;
  }
  // The three mobile and other slots hold the same numbers in any order.
  static constexpr int32_t kPairings[6][3] = {{7, 8, 9}, {7, 9, 8}, {8, 7, 9},
                                              {8, 9, 7}, {9, 7, 8}, {9, 8, 7}};
  // Absent slots pair with absent ones: A, none, B matches B, A, none through the pairing 8, 9, 7.
  // Order cannot count, because a trip through save and initWithPerson can swap slots 8 and 9.
  for (const auto& pairing : kPairings)
    if (isEqualSub(other, 7, pairing[0]) && isEqualSub(other, 8, pairing[1]) &&
        isEqualSub(other, 9, pairing[2]))
      return true;
  return false;
}

// --- The address book

std::shared_ptr<vCard> vCard::initWithPerson(const Person& person) {
  auto card = std::make_shared<vCard>();
  card->setField(kContactType, Value(0));
  const std::optional<String> first = person.value(PersonProperty::FirstName);
  const std::optional<String> last = person.value(PersonProperty::LastName);
  const bool firstWide = first && isWidePart(&*first);
  const bool lastWide = last && isWidePart(&*last);
  // Latin names keep the last name first (key 0); a wide first name, or else a wide last
  // name, puts the first name there.
  const bool firstIsKey0 = firstWide || lastWide;
  if (first) card->setField(firstIsKey0 ? kContactName0 : kContactName1, Value(*first));
  if (last) card->setField(firstIsKey0 ? kContactName1 : kContactName0, Value(*last));
  if (auto v = person.value(PersonProperty::Organization))
    card->setField(kContactOrganization, Value(*v));
  if (auto v = person.value(PersonProperty::JobTitle)) card->setField(kContactJobTitle, Value(*v));
  if (auto v = person.value(PersonProperty::Note)) card->setField(kContactNote, Value(*v));
  if (person.birthday()) card->setField(kContactBirthday, Value(loaddate(person)));

  for (const LabeledValue& phone : person.multiValue(PersonMultiProperty::Phone)) {
    int32_t key = phoneKeyForLabel(phone.label);
    // A taken slot sends the number to the highest free one, from 9 down to 4. Three mobile
    // numbers alone land in 7, 9 and 8; a seventh number finds nothing free and is dropped.
    if (card->field(key)) {
      key = 0;
      for (int32_t k = kContactPhoneOther2; k >= kContactPhoneMain && key == 0; --k)
        if (!card->field(k)) key = k;
      if (key == 0) continue;
    }
    card->setField(key, Value(strippedPhone(phone.value)));
  }
  // Entries take the three slots in order whatever their label, and a fourth is dropped. The break
  // leaves only the slot loop, so the next entry still gets its turn.
  const auto fillFirstFree = [&](PersonMultiProperty property, int32_t firstKey) {
    for (const LabeledValue& entry : person.multiValue(property))
      for (int32_t key = firstKey; key < firstKey + 3; ++key)
        if (!card->field(key)) {
          card->setField(key, Value(entry.value));
          break;
        }
  };
  fillFirstFree(PersonMultiProperty::URL, kContactUrl1);
  fillFirstFree(PersonMultiProperty::Email, kContactEmail1);
  return card;
}

void vCard::save(Person* person) const {
  if (!person) {
    OMX_LOG_WARN("invalid argument for vCard::save!");
    return;
  }
  // What save writes is removed first; otherwise a field the card lacks would keep the person's
  // old value.
  for (PersonProperty p :
       {PersonProperty::FirstName, PersonProperty::LastName, PersonProperty::Organization,
        PersonProperty::JobTitle, PersonProperty::Note})
    person->removeValue(p);
  person->setBirthday(std::nullopt);
  for (PersonMultiProperty p :
       {PersonMultiProperty::Phone, PersonMultiProperty::URL, PersonMultiProperty::Email})
    person->removeMultiValue(p);

  const String* a = textField(*this, kContactName0);
  const String* b = textField(*this, kContactName1);
  // Mirrors initWithPerson: either part being wide makes key 0 the first name. With "Smith" in key
  // 0 and "John" in key 1 neither is, so "John" goes to FirstName.
  const bool wide = isWidePart(a) || isWidePart(b);
  const String* firstName = wide ? a : b;
  const String* lastName = wide ? b : a;
  if (firstName) person->setValue(PersonProperty::FirstName, *firstName);
  if (lastName) person->setValue(PersonProperty::LastName, *lastName);
  if (const String* v = textField(*this, kContactOrganization))
    person->setValue(PersonProperty::Organization, *v);
  if (const String* v = textField(*this, kContactJobTitle))
    person->setValue(PersonProperty::JobTitle, *v);
  if (const String* v = textField(*this, kContactNote)) person->setValue(PersonProperty::Note, *v);
  if (const Value& birthday = field(kContactBirthday); birthday.isNumber())
    savedate(*person, birthday.longLongValue());

  std::vector<LabeledValue> phones, urls, emails;
  for (int32_t key = kContactPhoneMain; key <= kContactPhoneOther2; ++key)
    if (const String* tel = textField(*this, key)) phones.push_back({phoneLabelForKey(key), *tel});
  for (int32_t key = kContactUrl1; key <= kContactUrl3; ++key)
    if (const String* url = textField(*this, key))
      urls.push_back({platform::kPersonHomePageLabel, *url});
  for (int32_t key = kContactEmail1; key <= kContactEmail3; ++key)
    if (const String* mail = textField(*this, key))
      emails.push_back({kEmailLabels[static_cast<size_t>(key - kContactEmail1)], *mail});
  person->setMultiValue(PersonMultiProperty::Phone, std::move(phones));
  person->setMultiValue(PersonMultiProperty::URL, std::move(urls));
  person->setMultiValue(PersonMultiProperty::Email, std::move(emails));
}

std::optional<ChatTarget> vCard::chatTarget() const {
  platform::Array address{Value(kVoipFriendKind), Value(userid())};
  std::optional<platform::Array> picture;
  // The copy must be taken before address is moved from below. Offline there is no picture
  // address, while texts and calls keep theirs.
  if (state() != kPresenceOffline) picture = address;
  return ChatTarget{ClientCmd::kCmdText, std::move(address), false, std::move(picture), true};
}

std::optional<WidgetCardPicture> vCard::widgetPicture() const {
  if (userid() <= 0) return WidgetCardPicture{WidgetCardPicture::Resource{u"contacts"}, true};
  return WidgetCardPicture{WidgetCardPicture::Head{userid()}, true};
}

std::optional<CardRow> vCard::listRow(bool) const {
  CardRow row;
  row.name = getname();
  row.status = userid() < 1 ? getFirstTel().value_or(String()) : miniblog();
  // Plain online shows no mark, and an idle or busy friend shows presence even when offline
  // messages are supported.
  if (state() == kPresenceIdle || state() == kPresenceBusy)
    row.mark = CardRow::Mark::Presence;
  else if (state() == kPresenceOffline && supportOfflineMessage())
    row.mark = CardRow::Mark::OfflineMessages;
  row.showsTime = true;
  row.time = miniblogTime();
  return row;
}

std::optional<std::vector<ChatButton>> vCard::chatButtons() const {
  // No user id, no home to open.
  if (userid() == 0) return std::vector<ChatButton>{};
  return std::vector<ChatButton>{{kChatButtonHome}};
}

std::optional<String> vCard::chatOpeningTip() const {
  // Presence is asked first, so the offline-message tip appears only for an offline friend who
  // takes such messages.
  const char16_t* key = state() != kPresenceOffline ? u"userOnlineTip"
                        : supportOfflineMessage()   ? u"userOfflineTip2"
                                                    : u"userOfflineTip";
  return platform::format(PLS(key), getname());
}

std::optional<String> vCard::sendRefusal() const {
  // A friend who takes offline messages is written to while offline.
  if (supportOfflineMessage()) return std::nullopt;
  return baseCard::sendRefusal();
}

}  // namespace ombrix
