/*
 * Merges a loaded table into the account in one locked step, so readers never see it half done.
 */
#include "core/delegate/AccountState.h"

namespace ombrix {

void AccountState::loadTable(AccountTable which, const platform::Value& stored, bool orEmpty) {
  tables_.with([&](Tables& tables) {
    platform::Value& field = tables[slot(which)];
    if (!stored.isAbsent()) field = stored;
    if (orEmpty && field.isAbsent()) field = platform::Value(platform::Dictionary());
  });
}

}  // namespace ombrix
