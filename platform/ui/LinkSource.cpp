#include "platform/ui/LinkSource.h"

#include <cstdlib>
#include <deque>
#include <limits>
#include <vector>

#include "platform/foundation/Console.h"
#include "platform/foundation/Mutex.h"

namespace platform {
namespace {

struct Registry {
  Mutex mutex;
  // A deque: a name handed out as a view never moves.
  std::deque<String> names GUARDED_BY(mutex) = {u"client", u"pages"};
  std::vector<std::optional<LinkSourceTerms>> terms GUARDED_BY(mutex) =
      std::vector<std::optional<LinkSourceTerms>>(2);
};

Registry& registry() {
  static Registry* r = new Registry();  // lives for the process, as the sources do
  return *r;
}

// A mistake in how the client is put together, seen the first time it runs: stop at once
// rather than run with sources that log as one another or with two paces for one.
[[noreturn]] void stop(const String& message) {
  consoleLog(u"*** Link sources: " + message);
  std::abort();
}

}  // namespace

LinkSource addLinkSource(StringView name) {
  Registry& r = registry();
  MutexLock lock(r.mutex);
  for (const String& taken : r.names)
    if (taken == name) stop(u"two sources are called \"" + String(name) + u"\"");
  if (r.names.size() > std::numeric_limits<uint16_t>::max()) stop(u"too many sources");
  const auto index = static_cast<uint16_t>(r.names.size());
  r.names.emplace_back(name);
  r.terms.emplace_back();
  return LinkSource(index);
}

StringView linkSourceName(LinkSource source) {
  Registry& r = registry();
  MutexLock lock(r.mutex);
  return r.names.at(source.index());
}

void setLinkSourceTerms(LinkSource source, const LinkSourceTerms& terms) {
  Registry& r = registry();
  MutexLock lock(r.mutex);
  std::optional<LinkSourceTerms>& slot = r.terms.at(source.index());
  if (slot && *slot != terms)
    stop(u"\"" + r.names.at(source.index()) + u"\" was given other terms before");
  slot = terms;
}

std::optional<LinkSourceTerms> linkSourceTerms(LinkSource source) {
  Registry& r = registry();
  MutexLock lock(r.mutex);
  return r.terms.at(source.index());
}

void clearLinkSourceTermsForTesting(LinkSource source) {
  Registry& r = registry();
  MutexLock lock(r.mutex);
  r.terms.at(source.index()).reset();
}

size_t linkSourceCount() {
  Registry& r = registry();
  MutexLock lock(r.mutex);
  return r.names.size();
}

}  // namespace platform
