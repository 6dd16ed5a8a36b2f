// Contact cards: names, the address-book import and export, order and equality, IM accounts
// and chat rooms, and what the chat window asks of each kind.
#include "tests/support/TestPrelude.h"

#include <gtest/gtest.h>

#include "messaging/BasicCard.h"
#include "messaging/ChatGroupCard.h"
#include "messaging/ChatRoomCard.h"
#include "messaging/imCard.h"
#include "messaging/unknownCard.h"
#include "messaging/vCard.h"

namespace {

using ombrix::vCard;
using platform::LabeledValue;
using platform::Person;
using platform::PersonMultiProperty;
using platform::PersonProperty;
using platform::String;
using platform::Value;

// Gives gtest a std::string, which it prints as readable text when a comparison fails.
std::string utf8(const String& s) {
  return platform::toUtf8(s);
}

// A nullopt part leaves its property unset, while an empty string is written as a value. The name
// table below needs both: a missing last name leaves field 0 unset, but an empty one puts an empty
// string there.
std::shared_ptr<Person> person(std::optional<String> first, std::optional<String> last) {
  auto p = platform::AddressBook::createPerson();
  if (first) p->setValue(PersonProperty::FirstName, *first);
  if (last) p->setValue(PersonProperty::LastName, *last);
  return p;
}

// Latin names go last name to field 0 and first name to field 1, and the display name reads field
// 1, a space, field 0. With a wide last name the first name goes to field 0 and the parts join in
// field order without a space. A missing part leaves no stray space behind.
TEST(CardsTest, NamePartsAndDisplayNameFollowTheScriptOfTheNames) {
  struct Case {
    std::optional<String> first, last;
    std::optional<String> key0, key1;
    String name;
  };
  const Case cases[] = {
      {u"John", u"Smith", u"Smith", u"John", u"John Smith"},
      {std::nullopt, u"Smith", u"Smith", std::nullopt, u"Smith"},
      {u"John", std::nullopt, std::nullopt, u"John", u"John"},
      {u"王", u"小明", u"王", u"小明", u"王小明"},
      {u"Li", u"王", u"Li", u"王", u"Li王"},  // a wide last name puts the first name first
      {u"", u"", u"", u"", u""},
  };
  for (const Case& c : cases) {
    const auto card = vCard::initWithPerson(*person(c.first, c.last));
    const Value& k0 = card->field(0);
    const Value& k1 = card->field(1);
    // An unset field tests false, so string() is read just where there is a value. An empty string
    // still counts as set, which is why the last row expects "" and not nullopt.
    EXPECT_EQ(k0 ? std::optional<String>(k0.string()) : std::nullopt, c.key0);
    EXPECT_EQ(k1 ? std::optional<String>(k1.string()) : std::nullopt, c.key1);
    EXPECT_EQ(utf8(card->getname()), utf8(c.name));
    // Import gives the card type 0. That differs from having no type at all, which the sort test
    // ranks as -1.
    EXPECT_EQ(card->type(), 0);
  }
}

TEST(CardsTest, TheNameIsBuiltOnceAndKept) {
  vCard card;
  card.setField(0, Value(u"Smith"));
  // This first call builds the name, and the change to field 0 below does not rebuild it. Name
  // fields therefore have to be set before the name is first asked for.
  EXPECT_EQ(card.getname(), u"Smith");
  card.setField(0, Value(u"Jones"));
  EXPECT_EQ(card.getname(), u"Smith");
}

TEST(CardsTest, PhonesLandByLabelThenInTheHighestFreeSlot) {
  auto p = person(u"A", u"B");
  // The order of this list decides the slots. The first mobile number takes 7 and the main number
  // takes 4 by label; the others take the highest slot still free, so "2" goes to 9, "3" to 8, "5"
  // to 6 and "6" to 5.
  std::vector<LabeledValue> phones = {
      {platform::kPersonPhoneMobileLabel, u"+1 (555) 010-0001"},
      {platform::kPersonPhoneMobileLabel, u"2"},
      {platform::kPersonPhoneMobileLabel, u"3"},
      {platform::kPersonPhoneMainLabel, u"4"},
      {u"pager", u"5"},
      {u"", u"6"},
      {platform::kPersonPhoneMobileLabel, u"7"},
  };
  p->setMultiValue(PersonMultiProperty::Phone, phones);
  const auto card = vCard::initWithPerson(*p);
  // Spaces, brackets and hyphens are dropped on import, but the leading plus stays.
  EXPECT_EQ(card->field(7), Value(u"+15550100001"));
  EXPECT_EQ(card->field(9), Value(u"2"));
  EXPECT_EQ(card->field(8), Value(u"3"));
  EXPECT_EQ(card->field(4), Value(u"4"));
  EXPECT_EQ(card->field(6), Value(u"5"));
  EXPECT_EQ(card->field(5), Value(u"6"));  // the seventh number finds no slot
  // The result of gettels() changes shape with the count: several numbers give a collection, one
  // gives a plain string and none gives a value that tests false. Callers have to handle all
  // three.
  EXPECT_EQ(card->gettels().count(), 6u);
  // The main number in slot 4 comes first although three mobile numbers precede it in the address
  // book.
  EXPECT_EQ(card->getFirstTel(), std::optional<String>(u"4"));

  vCard one;
  one.setField(8, Value(u"555"));
  EXPECT_EQ(one.gettels(), Value(u"555"));  // one number: the string itself
  EXPECT_FALSE(vCard().gettels());
}

TEST(CardsTest, SaveWritesWhatImportReadsBack) {
  auto p = person(u"John", u"Smith");
  p->setValue(PersonProperty::Organization, u"Ombrix");
  p->setValue(PersonProperty::Note, u"note");
  p->setBirthday(86400.0);
  p->setMultiValue(PersonMultiProperty::Phone, {{platform::kPersonPhoneMobileLabel, u"1"},
                                                {platform::kPersonPhoneMainLabel, u"2"}});
  p->setMultiValue(PersonMultiProperty::Email, {{u"x", u"a@b"}, {u"y", u"c@d"}});
  p->setMultiValue(PersonMultiProperty::URL, {{u"x", u"http://e"}});
  const auto card = vCard::initWithPerson(*p);
  // The birthday counts seconds from 2001, and 978307200 seconds lie between 1970 and 2001. The
  // field holds milliseconds from 1970, here 978393600000. The cast precedes the multiplication
  // because the product does not fit in 32 bits.
  EXPECT_EQ(card->field(19), Value(int64_t(86400 + 978307200) * 1000));

  auto written = platform::AddressBook::createPerson();
  // The card has no job title, so save() has to clear this one. Skipping unset fields would leave
  // old values in a person that is being overwritten.
  written->setValue(PersonProperty::JobTitle, u"stale");
  card->save(written.get());
  EXPECT_FALSE(written->value(PersonProperty::JobTitle));
  EXPECT_EQ(written->value(PersonProperty::FirstName), std::optional<String>(u"John"));
  // Labels do not survive the trip: the second address came in as "y" and is written as "work".
  // The card comparison below still succeeds.
  EXPECT_EQ(written->multiValue(PersonMultiProperty::Email)[1].label, u"work");
  const auto again = vCard::initWithPerson(*written);
  EXPECT_TRUE(again->isEqualTovCard(*card));
  card->save(nullptr);  // logged, nothing happens
}

TEST(CardsTest, MobileAndOtherSlotsCompareAsASetButMainDoesNot) {
  vCard a, b, c;
  // Both cards hold the numbers 1, 2 and 3 in slots 7 to 9, in a different order. Comparing slot
  // by slot would call them different.
  a.setField(7, Value(u"1"));
  a.setField(8, Value(u"2"));
  a.setField(9, Value(u"3"));
  b.setField(7, Value(u"3"));
  b.setField(8, Value(u"1"));
  b.setField(9, Value(u"2"));
  EXPECT_TRUE(a.isEqualTovCard(b));
  b.setField(9, Value(u"4"));
  EXPECT_FALSE(a.isEqualTovCard(b));
  vCard d;
  // The same number sits in the main slot of one card and a mobile slot of the other, and that is
  // enough to make them unequal.
  c.setField(4, Value(u"1"));
  d.setField(7, Value(u"1"));
  EXPECT_FALSE(c.isEqualTovCard(d));
  a.setField(100, Value(5));  // the user id and the time stamp take no part
  vCard e = a;
  e.setField(100, Value(6));
  e.setField(200, Value(7));
  EXPECT_TRUE(a.isEqualTovCard(e));
}

TEST(CardsTest, SortOrderDecidesAtTheFirstRuleThatSeparates) {
  // Field -1 holds the type and field 100 the user id. Leaving either out makes an unset field,
  // which the last rows of the table need, since an unset value takes its own default in the
  // comparison.
  const auto card = [](int state, std::optional<int> userId, std::optional<int> type,
                       const char16_t* name) {
    auto c = std::make_shared<vCard>();
    c->setState(state);
    if (userId) c->setField(100, Value(*userId));
    if (type) c->setField(-1, Value(*type));
    c->setField(1, Value(name));
    return c;
  };
  struct Case {
    std::shared_ptr<vCard> a, b;
    int expected;
  };
  // In the first five rows the card that must come first has the later name, "z" against "a", so
  // falling through to the name rule would give the opposite sign. The second row also sets the
  // types against the friend rule, which has to win.
  const Case cases[] = {
      {card(1, 0, 0, u"z"), card(0, 5, 0, u"a"), -1},             // online first
      {card(0, 5, 3, u"z"), card(0, 0, 0, u"a"), -1},             // friends before contacts
      {card(0, 5, 0, u"z"), card(0, 5, 2, u"a"), -1},             // type 0 first
      {card(0, 5, 3, u"z"), card(0, 5, 2, u"a"), -1},             // the larger type first
      {card(0, 5, 2, u"z"), card(0, 5, std::nullopt, u"a"), -1},  // no type is -1
      {card(0, 0, 0, u"apple"), card(0, 0, 0, u"Banana"), -1},    // case-insensitive
      {card(0, 0, 0, u"Émile"), card(0, 0, 0, u"émile"), 0},
      {card(0, std::nullopt, 0, u"b"), card(0, 1, 0, u"a"), 1},  // no user id reads 0
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.a->compareTo(*c.b), c.expected) << utf8(c.a->getname());
    // Swapping the cards must flip the sign exactly, and equal cards must give 0 both ways. A sort
    // that uses this comparison depends on that symmetry.
    EXPECT_EQ(c.b->compareTo(*c.a), -c.expected) << utf8(c.a->getname());
  }
  EXPECT_EQ(cases[0].a->compareTo(*cases[0].a), 0);
}

TEST(CardsTest, OfflineOptionBits) {
  vCard card;
  // With option 1 unset, offline messages count as unsupported.
  EXPECT_FALSE(card.supportOfflineMessage());
  card.setOption(1, Value(3));
  EXPECT_TRUE(card.supportOfflineMessage());
  EXPECT_TRUE(card.supportOfflineGame());
  // The value 3 has both low bits set. Going to 2 clears the lowest, and support for offline
  // messages goes with it.
  card.setOption(1, Value(2));
  EXPECT_FALSE(card.supportOfflineMessage());
}

TEST(CardsTest, AccountKeepsContactsAndOnlinesByUpperCasedName) {
  ombrix::imGroup account;
  const auto named = [&](const char16_t* user, const char16_t* disp) {
    auto c = account.getuser(user);
    c->setDisp(disp);
    return c;
  };
  auto bob = named(u"bob", u"bob");
  auto al = named(u"al", u"Al");
  auto fresh = account.getuser(u"new");  // unnamed: sorts as ""
  // The first getuser() call for a name creates the contact and later calls return that same
  // object, so the list below has three entries, not four.
  EXPECT_EQ(account.getuser(u"bob"), bob);
  ASSERT_EQ(account.all().size(), 3u);
  // The contact created last comes first, because its empty display name sorts before "AL" and
  // "BOB".
  EXPECT_EQ(account.all()[0], fresh);

  bob->setstate(1);
  al->setstate(2);
  // States 1 and 2 both put a contact in the online list. The list is in name order, not the order
  // of signing on.
  ASSERT_EQ(account.onlines().size(), 2u);
  EXPECT_EQ(account.onlines()[0], al);
  al->setState(0);  // the base setter leaves the list alone
  EXPECT_EQ(account.onlines().size(), 2u);
  // The state was already set to 0 through setState(), yet this call still has to remove the
  // contact. Returning early on an unchanged state would leave two entries in the list.
  al->setstate(0);
  EXPECT_EQ(account.onlines().size(), 1u);
  account.clear();
  EXPECT_TRUE(account.all().empty());
  EXPECT_EQ(account.connectionStatus(), ombrix::kImSignedOut);
}

TEST(CardsTest, ChatRoomOccupants) {
  ombrix::ChatRoomCard room;
  room.setName(u"Lobby");
  room.setCapacity(50);
  const auto user = [](int id) {
    auto u = std::make_shared<ombrix::ChatRoomUser>();
    u->setUserId(id);
    return u;
  };
  room.userLogin(user(1));
  room.userLogin(user(2));
  // This is a new object with an id that is already in the room. Occupants are told apart by id,
  // so the count stays at 2.
  room.userLogin(user(1));
  EXPECT_EQ(room.getname(), u"Lobby(2/50)");
  EXPECT_TRUE(room.userLogout(1));
  // The second logout finds no such occupant, returns false and does not lower the count again.
  EXPECT_FALSE(room.userLogout(1));
  EXPECT_EQ(room.current(), 1);
  EXPECT_EQ(room.findUser(2)->userId(), 2);
  room.setState(1);
  room.logout();
  EXPECT_EQ(room.state(), 0);
  EXPECT_TRUE(room.users().empty());
  EXPECT_EQ(room.current(), 1);  // the occupancy stays visible
  room.clearUsers();
  EXPECT_EQ(room.current(), 0);
}

// The picture a card shows, in words.
std::string picture(const ombrix::WidgetCard& card) {
  using Picture = ombrix::WidgetCardPicture;
  const std::optional<Picture> shown = card.widgetPicture();
  if (!shown) return "none";
  // The last branch reads the resource with std::get, which throws if the source is of yet another
  // kind, so a new kind of picture fails the test instead of getting a wrong name.
  std::string out;
  if (const auto* head = std::get_if<Picture::Head>(&shown->source))
    out = "head " + std::to_string(head->userId);
  else if (const auto* group = std::get_if<Picture::ChatGroup>(&shown->source))
    out = "group " + std::to_string(group->groupId);
  else if (const auto* icon = std::get_if<Picture::IMIcon>(&shown->source))
    out = "icon " + std::to_string(icon->protocol);
  else
    out = utf8(std::get<Picture::Resource>(shown->source).name);
  return shown->greyWhenOffline ? out + ", grey offline" : out;
}

// What the chat window and the pictures ask of each kind: the room a conversation is in (and
// its occupants), the group, the private-chat partner, the friend whose head it shows, the
// sender a message names and the picture. Every kind a question does not concern answers
// none.
TEST(CardsTest, WhatTheChatWindowAsksOfEachKind) {
  auto friendCard = std::make_shared<vCard>();
  friendCard->setUserid(11);
  auto contact = std::make_shared<vCard>();  // an address-book contact
  // The contact below is given the address of this account. Locals are destroyed in reverse order,
  // so declaring the account first keeps it alive longer than the contact.
  ombrix::imGroup account;
  account.setProt(3);
  auto imContact = std::make_shared<ombrix::imCard>();
  imContact->setGroup(&account);
  auto number = std::make_shared<ombrix::unknownCard>();
  auto user = std::make_shared<ombrix::BasicCard>();
  user->setUserId(21);
  user->setName(u"Bo");
  auto partner = std::make_shared<ombrix::PrivateChatCard>();
  partner->setUserId(22);
  partner->setName(u"Cy");
  auto occupant = std::make_shared<ombrix::ChatRoomUser>();
  occupant->setUserId(23);
  occupant->setAdmin(true);
  auto room = std::make_shared<ombrix::ChatRoomCard>();
  room->setRoomId(70);
  room->setRule(u"be nice");
  room->userLogin(occupant);
  auto other = std::make_shared<ombrix::ChatRoomUser>();
  other->setUserId(24);
  // The two occupants enter as 23 and then 24, and occupantIds() is expected in that order.
  room->userLogin(other);
  auto group = std::make_shared<ombrix::ChatGroupCard>();
  group->setGroupId(55);

  struct Sender {
    int32_t userId;
    std::string name;
    bool admin;
    bool operator==(const Sender&) const = default;
  };
  struct Case {
    const char* what;
    ombrix::CardPtr card;
    std::optional<std::pair<int32_t, std::string>> room;  // id, rule
    std::vector<int32_t> occupants;
    // An empty optional means the kind does not answer the question, which is not the same as
    // answering 0. The address-book contact is a vCard without a user id, so it answers 0 as
    // friend, and its picture changes from a head to the contacts image.
    std::optional<int32_t> group, partner, friendId;
    std::optional<Sender> sender;
    std::string picture;
  };
  const std::optional<int32_t> none;
  const Case cases[] = {
      {"friend", friendCard, {}, {}, none, none, 11, {}, "head 11, grey offline"},
      {"address-book contact", contact, {}, {}, none, none, 0, {}, "contacts, grey offline"},
      {"IM contact", imContact, {}, {}, none, none, none, {}, "icon 3, grey offline"},
      {"phone number", number, {}, {}, none, none, none, {}, "none"},
      {"user by id", user, {}, {}, none, none, none, Sender{21, "Bo", false}, "head 21"},
      {"private-chat partner", partner, {}, {}, none, 22, none, Sender{22, "Cy", false}, "head 22"},
      {"room occupant", occupant, {}, {}, none, none, none, Sender{23, "", true}, "head 23"},
      {"room",
       room,
       std::pair{70, std::string("be nice")},
       {23, 24},
       none,
       none,
       none,
       {},
       "icon -3, grey offline"},
      {"group", group, {}, {}, 55, none, none, {}, "group 55"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::optional<std::pair<int32_t, std::string>> entry;
    if (const auto e = c.card->roomEntry()) entry = std::pair{e->roomId, utf8(e->rule)};
    EXPECT_EQ(entry, c.room);
    EXPECT_EQ(c.card->occupantIds(), c.occupants);
    EXPECT_EQ(c.card->chatGroupId(), c.group);
    EXPECT_EQ(c.card->privateChatUserId(), c.partner);
    EXPECT_EQ(c.card->friendUserId(), c.friendId);
    std::optional<Sender> sender;
    if (const auto s = c.card->messageSender()) sender = Sender{s->userId, utf8(s->name), s->admin};
    EXPECT_EQ(sender, c.sender);
    EXPECT_EQ(picture(*c.card), c.picture);
  }

  // Blocking concerns a group's messages only; leaving, a room only.
  group->setMessagesBlocked(true);
  // Blocking is kept as a membership attribute of the group, so the attribute and
  // messagesBlocked() have to agree.
  EXPECT_TRUE(group->checkMembershipAttr(ombrix::kChatGroupBlocked));
  EXPECT_TRUE(group->messagesBlocked());
  friendCard->setMessagesBlocked(true);
  // A friend card accepts the call but does not change, so callers need not check the kind of card
  // first.
  EXPECT_FALSE(friendCard->messagesBlocked());
  // The room goes online first so that the offline state checked below can be put down to
  // leaveRoom().
  room->setState(ombrix::kPresenceOnline);
  room->leaveRoom();
  EXPECT_EQ(room->state(), ombrix::kPresenceOffline);
  EXPECT_TRUE(room->occupantIds().empty());
}

}  // namespace
