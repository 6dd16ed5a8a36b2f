// The storage family of page operations: fetches into the web cache, cached file references,
// web data, HTML rewritten to cached copies, and page databases. All direct; the fetch results
// reach the page through the bridge (OmbrixWebScript::connectionDidFinishInMainThread).
#include <array>

#include "core/OMXDatabase.h"
#include "core/Tracer.h"
#include "platform/foundation/OutsideSource.h"
#include "platform/foundation/SourceAllowance.h"
#include "web/OMXWebDatabaseManager.h"
#include "web/OmbrixURLRequest.h"
#include "web/OmbrixWebCache.h"
#include "web/OmbrixWebScript.h"
#include "web/OmbrixWebScriptOperations.h"
#include "web/OmbrixWebView.h"
#include "web/WebLayer.h"

namespace ombrix {

using platform::String;
using platform::Value;

namespace {

constexpr std::u16string_view kStorageCachePrefix = u"ombrix_cache_file://";

// The page's URL, against which references resolve; empty without a page.
platform::URL storagePageURL(const OmbrixWebScript& script) {
  const OmbrixWebView* view = script.webView();
  return view && view->ombrixURL() ? *view->ombrixURL() : platform::URL();
}

bool storageRequireSid(const OmbrixWebScript& script) {
  return script.webView() == nullptr || script.webView()->requireSid();
}

// Resolves the reference; when the file is not cached yet, the request to fetch it goes to the
// head of the cache's queue.
std::shared_ptr<OmbrixURLRequest> storageQueueFetch(OmbrixWebScript& script, OmbrixWebCache& cache,
                                                    const String& reference,
                                                    std::weak_ptr<OmbrixURLConnectionDelegate> to) {
  std::shared_ptr<OmbrixURLRequest> request;
  cache.cacheFilePathWithRelativeUrl(reference, storagePageURL(script), std::move(to), &request);
  if (!request) return nullptr;
  request->setRequireSid(storageRequireSid(script));
  cache.insertURLRequest(request);
  return request;
}

Value storageFetch(OmbrixWebScript& script, const BridgeArguments& args) {
  std::optional<String> reference = args.stringAt(0);
  const std::shared_ptr<OmbrixWebCache> cache = WebLayer::cache();
  if (!reference || reference->empty() || !cache) return {};
  if (!reference->starts_with(kStorageCachePrefix)) reference->insert(0, kStorageCachePrefix);
  storageQueueFetch(script, *cache, *reference, {});
  return {};
}

Value storageFetchJob(OmbrixWebScript& script, const BridgeArguments& args) {
  const std::optional<String> reference = args.stringAt(0);
  const std::optional<String> key = args.stringAt(1);
  const std::shared_ptr<OmbrixWebCache> cache = WebLayer::cache();
  if (!reference || !key || !cache) return {};
  if (auto request = storageQueueFetch(script, *cache, *reference, script.weak_from_this()))
    script.addFetch(*key, std::move(request));
  return {};
}

// A reference with no pseudo-scheme of ours is a cached file's; the local path, if any.
std::optional<String> storageLocalPath(const OmbrixWebScript& script, const String& reference) {
  const std::shared_ptr<OmbrixWebCache> cache = WebLayer::cache();
  if (!cache) return std::nullopt;
  String text = reference;
  if (text.find(u"ombrix_") == String::npos) text.insert(0, kStorageCachePrefix);
  return cache->cacheFilePathWithRelativeUrl(text, storagePageURL(script));
}

Value storageCacheUri(OmbrixWebScript& script, const BridgeArguments& args) {
  const std::optional<String> reference = args.stringAt(0);
  if (!reference) return {};
  // A file found outside the folders served to pages has no address a page can load: the
  // reference comes back as the page gave it.
  if (const std::optional<String> path = storageLocalPath(script, *reference))
    if (String address = OmbrixWebCache::pageAddressOfFile(*path); !address.empty())
      return Value(std::move(address));
  return Value(*reference);
}

Value storageCachePath(OmbrixWebScript& script, const BridgeArguments& args) {
  const std::optional<String> reference = args.stringAt(0);
  if (!reference) return {};
  return Value(storageLocalPath(script, *reference).value_or(*reference));
}

String storageRewrite(OmbrixWebScript& script, OmbrixWebCache& cache, const String& html) {
  return cache.newLocalReferenceHtmlContent(html, storagePageURL(script), true, nullptr);
}

Value storageLoadCache(OmbrixWebScript& script, const BridgeArguments& args) {
  const std::optional<String> key = args.stringAt(0);
  const int32_t mode = args.intAt(1);
  const std::shared_ptr<OmbrixWebCache> cache = WebLayer::cache();
  if (!key || !cache) return Value(String());
  const std::optional<platform::Data> data = cache->newWebData(*key);
  const String text = data ? platform::fromUtf8(platform::bytesOf(*data)) : String();
  if (mode == 0) return Value(text);
  if (mode == 1) return Value(storageRewrite(script, *cache, text));
  return Value(String());
}

Value storageSaveContent(OmbrixWebScript&, const BridgeArguments& args) {
  const std::optional<String> key = args.stringAt(0);
  const std::optional<String> text = args.stringAt(1);
  const std::shared_ptr<OmbrixWebCache> cache = WebLayer::cache();
  if (!key || !cache) return {};
  cache->saveWebData(*key, platform::dataFromBytes(platform::toUtf8(text.value_or(String()))));
  return {};
}

Value storageInterval(OmbrixWebScript&, const BridgeArguments& args) {
  const std::optional<String> key = args.stringAt(0);
  const std::shared_ptr<OmbrixWebCache> cache = WebLayer::cache();
  if (!key || !cache) return {};
  return Value(cache->webDataLife(*key));
}

Value storageConvertHtml(OmbrixWebScript& script, const BridgeArguments& args) {
  const std::optional<String> html = args.stringAt(0);
  const std::shared_ptr<OmbrixWebCache> cache = WebLayer::cache();
  if (!html || !cache) return {};
  return Value(storageRewrite(script, *cache, *html));
}

// --- Page databases

// The database of the first two arguments (name, scope), held for the length of the call.
std::shared_ptr<OMXDatabase> storageDatabase(OmbrixWebScript& script, const BridgeArguments& args) {
  const std::optional<String> name = args.stringAt(0);
  return name ? script.openDatabase(*name, args.intAt(1)) : nullptr;
}

// The bound values: no value (or JSON null) binds nothing; anything but an array is refused.
std::optional<platform::Array> storageSqlArguments(const BridgeArguments& args, size_t index) {
  const Value& given = args.at(index);
  if (given.isAbsent() || given.isNull()) return platform::Array();
  const Value parsed = args.jsonAt(index);
  if (parsed.isNull()) return platform::Array();
  if (!parsed.isArray()) return std::nullopt;
  return parsed.arrayValue();
}

// A page's own SQL runs on the pages' allowance: past it, the statement is refused and the
// page answered as for a failed one.
platform::SourceAllowance& storagePagesAllowance() {
  return *platform::OutsideSource::pages();
}

Value storageDb(OmbrixWebScript& script, const BridgeArguments& args) {
  return Value(storageDatabase(script, args) ? 1 : 0);
}

Value storageDbQuery(OmbrixWebScript& script, const BridgeArguments& args) {
  const std::optional<platform::Array> bound = storageSqlArguments(args, 3);
  const std::optional<String> sql = args.stringAt(2);
  if (!bound || !sql) return {};
  const std::shared_ptr<OMXDatabase> db = storageDatabase(script, args);
  if (!db) return {};
  // A file's statement runs in the pages' SQL helper; one in memory here, its JSON text written
  // straight from the statement within the statement's own time.
  const std::shared_ptr<OMXWebDatabaseManager> manager = WebLayer::databases();
  std::optional<String> json = manager
                                   ? db->queryJSONOutsideNow(*sql, *bound, manager->pagesSql())
                                   : db->newQueryResultJSON(*sql, *bound, &storagePagesAllowance());
  return json ? Value(std::move(*json)) : Value();
}

Value storageDbUpdate(OmbrixWebScript& script, const BridgeArguments& args) {
  const std::optional<platform::Array> bound = storageSqlArguments(args, 3);
  const std::optional<String> sql = args.stringAt(2);
  if (!bound || !sql) return Value(0);
  const std::shared_ptr<OMXDatabase> db = storageDatabase(script, args);
  if (!db) return Value(0);
  const std::shared_ptr<OMXWebDatabaseManager> manager = WebLayer::databases();
  const bool done = manager ? db->updateOutsideNow(*sql, *bound, manager->pagesSql()) >= 0
                            : db->update(*sql, *bound, &storagePagesAllowance());
  return Value(done ? 1 : 0);
}

// The same two for a page's script that waits in its own process: a file's statement is
// answered once the pages' SQL helper has answered, the main thread going on meanwhile.
void storageDbQueryLater(OmbrixWebScript& script, const BridgeArguments& args,
                         platform::ScriptResponder responder) {
  const std::optional<platform::Array> bound = storageSqlArguments(args, 3);
  const std::optional<String> sql = args.stringAt(2);
  const std::shared_ptr<OMXWebDatabaseManager> manager = WebLayer::databases();
  if (!manager) return responder.answer(storageDbQuery(script, args));
  const std::shared_ptr<OMXDatabase> db = bound && sql ? storageDatabase(script, args) : nullptr;
  if (!db) return responder.answer(Value());
  // A long answer's text is written over several turns: a page gone meanwhile (its view, or
  // its load replaced by another) stops it.
  db->queryJSONOutside(
      *sql, *bound, manager->pagesSql(),
      [responder = std::make_shared<platform::ScriptResponder>(std::move(responder))](
          std::optional<String> json) {
        responder->answer(json ? Value(std::move(*json)) : Value());
      },
      [script = script.weak_from_this(), hadView = script.webView() != nullptr,
       load = script.webView() ? script.webView()->loadGeneration() : 0] {
        const std::shared_ptr<OmbrixWebScript> page = script.lock();
        if (!page) return false;
        const OmbrixWebView* view = page->webView();
        return hadView ? view && view->loadGeneration() == load : true;
      });
}

void storageDbUpdateLater(OmbrixWebScript& script, const BridgeArguments& args,
                          platform::ScriptResponder responder) {
  const std::optional<platform::Array> bound = storageSqlArguments(args, 3);
  const std::optional<String> sql = args.stringAt(2);
  const std::shared_ptr<OMXWebDatabaseManager> manager = WebLayer::databases();
  if (!manager) return responder.answer(storageDbUpdate(script, args));
  const std::shared_ptr<OMXDatabase> db = bound && sql ? storageDatabase(script, args) : nullptr;
  if (!db) return responder.answer(Value(0));
  db->updateOutside(*sql, *bound, manager->pagesSql(),
                    [responder = std::make_shared<platform::ScriptResponder>(std::move(responder))](
                        int32_t changed) { responder->answer(Value(changed >= 0 ? 1 : 0)); });
}

Value storageDbKey(OmbrixWebScript& script, const BridgeArguments& args) {
  const std::optional<String> key = args.stringAt(2);
  const std::shared_ptr<OMXDatabase> db = key ? storageDatabase(script, args) : nullptr;
  if (!db) return {};
  std::optional<String> value = db->newKV(*key);
  return value ? Value(std::move(*value)) : Value();
}

// The same read in the pages' helper, in order with the page's calls before it (the saves it
// queued among them), for a script that waits in its own process.
void storageDbKeyLater(OmbrixWebScript& script, const BridgeArguments& args,
                       platform::ScriptResponder responder) {
  const std::shared_ptr<OMXWebDatabaseManager> manager = WebLayer::databases();
  if (!manager) return responder.answer(storageDbKey(script, args));
  const std::optional<String> key = args.stringAt(2);
  const std::shared_ptr<OMXDatabase> db = key ? storageDatabase(script, args) : nullptr;
  if (!db) return responder.answer(Value());
  db->kvOutside(*key, manager->pagesSql(),
                [responder = std::make_shared<platform::ScriptResponder>(std::move(responder))](
                    std::optional<String> value) {
                  responder->answer(value ? Value(std::move(*value)) : Value());
                });
}

// The two saves answer 1 when the value was kept and 0 when it was not (a full database, one
// that did not open): a page is told its data was not kept.
Value storageDbKeyValueLife(OmbrixWebScript& script, const BridgeArguments& args) {
  const std::optional<String> key = args.stringAt(2);
  const std::shared_ptr<OMXDatabase> db = key ? storageDatabase(script, args) : nullptr;
  if (!db) return Value(0);
  // In the pages' helper, after the page's statements before it: 1 once it is queued.
  const std::shared_ptr<OMXWebDatabaseManager> manager = WebLayer::databases();
  const bool kept =
      manager ? db->kvSaveOutside(*key, args.stringAt(3), args.intAt(4), manager->pagesSql(),
                                  &storagePagesAllowance())
              : db->kvSave(*key, args.stringAt(3), args.intAt(4), &storagePagesAllowance());
  return Value(kept ? 1 : 0);
}

// Changes the value of an existing entry only, keeping its time and life: a key with no entry
// keeps nothing and answers 0.
Value storageDbKeyValue(OmbrixWebScript& script, const BridgeArguments& args) {
  const std::optional<String> key = args.stringAt(2);
  const std::shared_ptr<OMXDatabase> db = key ? storageDatabase(script, args) : nullptr;
  if (!db) return Value(0);
  const std::optional<String> value = args.stringAt(3);
  const platform::Array bound{value ? Value(*value) : Value(platform::kNull), Value(*key)};
  // Whether the entry exists is known only after the saves queued before it: in the pages'
  // helper, waited for as a page's update is.
  const std::shared_ptr<OMXWebDatabaseManager> manager = WebLayer::databases();
  const int32_t changed = manager ? db->updateOutsideNow(u"update kv set value=? where key=?",
                                                         bound, manager->pagesSql())
                                  : db->updateCountingRows(u"update kv set value=? where key=?",
                                                           bound, &storagePagesAllowance());
  return Value(changed > 0 ? 1 : 0);
}

// The same for a script that waits in its own process: answered once the pages' helper has run
// it, the main thread going on meanwhile.
void storageDbKeyValueLater(OmbrixWebScript& script, const BridgeArguments& args,
                            platform::ScriptResponder responder) {
  const std::shared_ptr<OMXWebDatabaseManager> manager = WebLayer::databases();
  if (!manager) return responder.answer(storageDbKeyValue(script, args));
  const std::optional<String> key = args.stringAt(2);
  const std::shared_ptr<OMXDatabase> db = key ? storageDatabase(script, args) : nullptr;
  if (!db) return responder.answer(Value(0));
  const std::optional<String> value = args.stringAt(3);
  const platform::Array bound{value ? Value(*value) : Value(platform::kNull), Value(*key)};
  db->updateOutside(u"update kv set value=? where key=?", bound, manager->pagesSql(),
                    [responder = std::make_shared<platform::ScriptResponder>(std::move(responder))](
                        int32_t changed) { responder->answer(Value(changed > 0 ? 1 : 0)); });
}

constexpr std::array kBridgeStorageOperations{
    BridgeOperation{u"fetch:", BridgePattern::kDirect, &storageFetch},
    BridgeOperation{u"fetch:job:", BridgePattern::kDirect, &storageFetchJob},
    BridgeOperation{u"cacheUri:", BridgePattern::kDirect, &storageCacheUri},
    BridgeOperation{u"cachePath:", BridgePattern::kDirect, &storageCachePath},
    BridgeOperation{u"load:cache:", BridgePattern::kDirect, &storageLoadCache},
    BridgeOperation{u"save:content:", BridgePattern::kDirect, &storageSaveContent},
    BridgeOperation{u"interval:", BridgePattern::kDirect, &storageInterval},
    BridgeOperation{u"convertHtml:", BridgePattern::kDirect, &storageConvertHtml},
    BridgeOperation{u"db:scope:", BridgePattern::kDirect, &storageDb},
    BridgeOperation{u"db:scope:query:arguments:", BridgePattern::kDirect, &storageDbQuery,
                    &storageDbQueryLater},
    BridgeOperation{u"db:scope:update:arguments:", BridgePattern::kDirect, &storageDbUpdate,
                    &storageDbUpdateLater},
    BridgeOperation{u"db:scope:key:", BridgePattern::kDirect, &storageDbKey, &storageDbKeyLater},
    BridgeOperation{u"db:scope:key:value:life:", BridgePattern::kDirect, &storageDbKeyValueLife},
    BridgeOperation{u"db:scope:key:value:", BridgePattern::kDirect, &storageDbKeyValue,
                    &storageDbKeyValueLater},
};

}  // namespace

std::span<const BridgeOperation> bridgeStorageOperations() {
  return kBridgeStorageOperations;
}

}  // namespace ombrix
