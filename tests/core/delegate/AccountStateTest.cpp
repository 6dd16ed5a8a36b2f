// The account state on its own: loading the stored tables, and credentials read whole while
// another thread signs in.
#include "tests/support/TestPrelude.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "core/delegate/AccountState.h"

namespace {

using ombrix::AccountState;
using ombrix::AccountTable;
using platform::Value;

// Each row seeds a fresh account, loads the same table once more and compares the field; the
// second test pairs phone and pass so that a mixed read shows.
TEST(AccountStateTest, ALoadedTableReplacesTheFieldAndAnAbsentOneMayBecomeEmpty) {
  const Value stored(platform::Dictionary{{Value(u"k"), Value(1)}});
  const Value empty{platform::Dictionary()};
  struct Case {
    Value before;  // what the field held
    Value loaded;  // absent: no file
    bool orEmpty;
    Value after;
  };
  // The flag fills only a field that is still absent: row two turns absent into an empty
  // dictionary, while row four keeps what was stored.
  const Case cases[] = {
      {Value(), Value(), false, Value()}, {Value(), Value(), true, empty},
      {Value(), stored, false, stored},   {stored, Value(), true, stored},
      {empty, stored, true, stored},
  };
  for (const Case& c : cases) {
    // Gives the failing row's index, which works because c refers to the array element itself.
    SCOPED_TRACE(&c - cases);
    AccountState account;
    if (!c.before.isAbsent()) account.loadTable(AccountTable::DisplayGuide, c.before, false);
    account.loadTable(AccountTable::DisplayGuide, c.loaded, c.orEmpty);
    EXPECT_EQ(account.table(AccountTable::DisplayGuide), c.after);
    EXPECT_TRUE(account.table(AccountTable::GameIcons).isAbsent());  // the others untouched
    EXPECT_TRUE(account.table(AccountTable::ChatRoomRuleLogs).isAbsent());
  }
}

TEST(AccountStateTest, CredentialsAreReadAsOneSignInWhileAnotherThreadWritesThem) {
  AccountState account;
  // Set before the writer starts, so even the first read finds a one-character phone.
  account.setPhoneAndPass(u"a", platform::Data{'a'});
  std::atomic<bool> stop{false};
  std::thread writer([&] {
    for (int i = 0; !stop.load(); ++i) {
      if (i % 2)
        account.setPhoneAndPass(u"a", platform::Data{'a'});
      else
        account.setPhoneAndPass(u"b", platform::Data{'b'});
    }
  });
  for (int i = 0; i < 20000; ++i) {
    const AccountState::Credentials c = account.credentials();
    ASSERT_EQ(c.phone.size(), 1u);
    // The pass byte equals the phone's character in both sign-ins, so "a" read with 'b' fails
    // here.
    ASSERT_EQ(c.pass, platform::Data{static_cast<uint8_t>(c.phone[0])});
  }
  // Must precede the join, since the writer loops until it sees this.
  stop = true;
  writer.join();
}

}  // namespace
