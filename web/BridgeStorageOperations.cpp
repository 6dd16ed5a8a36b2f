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

// The database as the pages' SQL helper reaches it; absent without the manager (tests that
// run the bridge alone), where the statement runs here on the pages' allowance.
std::optional<OMXOutsideDatabase> storagePagesDatabase(std::shared_ptr<OMXDatabase> db) {
  const std::shared_ptr<OMXWebDatabaseManager> manager = WebLayer::databases();
  if (!manager || !db) return std::nullopt;
  return OMXOutsideDatabase(std::move(db), manager->pagesSql());
}

// The argument as text, or the null value: a page's string itself, held once from here to the
// file (not copied).
Value storageText(const BridgeArguments& args, size_t index) {
  if (args.at(index).isString()) return args.at(index);
  std::optional<String> text = args.stringAt(index);
  return text ? Value(std::move(*text)) : Value(platform::kNull);
}

using SharedResponder = std::shared_ptr<platform::ScriptResponder>;
SharedResponder storageShared(platform::ScriptResponder responder) {
  return std::make_shared<platform::ScriptResponder>(std::move(responder));
}

// Each page database operation answers once its statement is answered: a file's statement
// runs in the pages' SQL helper, the main thread going on meanwhile, and one the pages' share
// of the helper's queue refuses is answered at once as a failed one.
void storageDbQuery(OmbrixWebScript& script, const BridgeArguments& args,
                    platform::ScriptResponder responder) {
  const std::optional<platform::Array> bound = storageSqlArguments(args, 3);
  const std::optional<String> sql = args.stringAt(2);
  std::shared_ptr<OMXDatabase> db = bound && sql ? storageDatabase(script, args) : nullptr;
  if (!db) return responder.answer(Value());
  std::optional<OMXOutsideDatabase> outside = storagePagesDatabase(db);
  if (!outside) {
    std::optional<String> json = db->newQueryResultJSON(*sql, *bound, &storagePagesAllowance());
    return responder.answer(json ? Value(std::move(*json)) : Value());
  }
  // A long answer's text is written over several turns: a page gone meanwhile (its view, or
  // its load replaced by another) stops it.
  outside->queryJSON(
      *sql, *bound,
      [responder = storageShared(std::move(responder))](std::optional<String> json) {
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

void storageDbUpdate(OmbrixWebScript& script, const BridgeArguments& args,
                     platform::ScriptResponder responder) {
  const std::optional<platform::Array> bound = storageSqlArguments(args, 3);
  const std::optional<String> sql = args.stringAt(2);
  std::shared_ptr<OMXDatabase> db = bound && sql ? storageDatabase(script, args) : nullptr;
  if (!db) return responder.answer(Value(0));
  std::optional<OMXOutsideDatabase> outside = storagePagesDatabase(db);
  if (!outside)
    return responder.answer(Value(db->update(*sql, *bound, &storagePagesAllowance()) ? 1 : 0));
  outside->update(*sql, *bound, [responder = storageShared(std::move(responder))](int32_t changed) {
    responder->answer(Value(changed >= 0 ? 1 : 0));
  });
}

// The read in order with the page's calls before it (the saves it queued among them).
void storageDbKey(OmbrixWebScript& script, const BridgeArguments& args,
                  platform::ScriptResponder responder) {
  const std::optional<String> key = args.stringAt(2);
  std::shared_ptr<OMXDatabase> db = key ? storageDatabase(script, args) : nullptr;
  if (!db) return responder.answer(Value());
  std::optional<OMXOutsideDatabase> outside = storagePagesDatabase(db);
  if (!outside) {
    std::optional<String> value = db->newKV(*key);
    return responder.answer(value ? Value(std::move(*value)) : Value());
  }
  outside->kv(*key, [responder = storageShared(std::move(responder))](std::optional<String> value) {
    responder->answer(value ? Value(std::move(*value)) : Value());
  });
}

// The two saves answer 1 when the value was kept and 0 when it was not (a full database, one
// that did not open, a full share of the queue): a page is told its data was not kept.
void storageDbKeyValueLife(OmbrixWebScript& script, const BridgeArguments& args,
                           platform::ScriptResponder responder) {
  const std::optional<String> key = args.stringAt(2);
  std::shared_ptr<OMXDatabase> db = key ? storageDatabase(script, args) : nullptr;
  if (!db) return responder.answer(Value(0));
  std::optional<OMXOutsideDatabase> outside = storagePagesDatabase(db);
  if (!outside)
    return responder.answer(
        Value(db->kvSave(*key, args.stringAt(3), args.intAt(4), &storagePagesAllowance()) ? 1 : 0));
  outside->kvSave(*key, storageText(args, 3), args.intAt(4),
                  [responder = storageShared(std::move(responder))](bool saved) {
                    responder->answer(Value(saved ? 1 : 0));
                  });
}

// Changes the value of an existing entry only, keeping its time and life: a key with no entry
// keeps nothing and answers 0. Whether the entry exists is known only after the saves queued
// before it.
void storageDbKeyValue(OmbrixWebScript& script, const BridgeArguments& args,
                       platform::ScriptResponder responder) {
  const std::optional<String> key = args.stringAt(2);
  std::shared_ptr<OMXDatabase> db = key ? storageDatabase(script, args) : nullptr;
  if (!db) return responder.answer(Value(0));
  const platform::Array bound{storageText(args, 3), Value(*key)};
  constexpr std::u16string_view kUpdate = u"update kv set value=? where key=?";
  std::optional<OMXOutsideDatabase> outside = storagePagesDatabase(db);
  if (!outside)
    return responder.answer(
        Value(db->updateCountingRows(kUpdate, bound, &storagePagesAllowance()) > 0 ? 1 : 0));
  outside->update(kUpdate, bound,
                  [responder = storageShared(std::move(responder))](int32_t changed) {
                    responder->answer(Value(changed > 0 ? 1 : 0));
                  });
}

// What a caller that cannot wait for a later answer is answered (a page's call while the client
// evaluates script in that page: the page's process waits for both, and the helper's answer
// could come only once the evaluation has given up). The operation goes its one way, answered
// later, its answer then going nowhere; the caller is given now what is known without waiting:
// a key's value as the client's own connection reads it (a save still queued answering for its
// key), 1 for a save or change queued, nothing for a query's rows.
using StorageLater = void (*)(OmbrixWebScript&, const BridgeArguments&, platform::ScriptResponder);
Value storageAnsweredNow(StorageLater later, OmbrixWebScript& script, const BridgeArguments& args,
                         Value (*meanwhile)(OmbrixWebScript&, const BridgeArguments&)) {
  auto answer = std::make_shared<std::optional<Value>>();
  later(script, args,
        platform::ScriptResponder([answer](Value value) { *answer = std::move(value); }));
  if (*answer) return std::move(**answer);
  return meanwhile ? meanwhile(script, args) : Value();
}

Value storageKeyMeanwhile(OmbrixWebScript& script, const BridgeArguments& args) {
  const std::optional<String> key = args.stringAt(2);
  const std::shared_ptr<OMXDatabase> db = key ? storageDatabase(script, args) : nullptr;
  std::optional<String> value = db ? db->newKV(*key) : std::nullopt;
  return value ? Value(std::move(*value)) : Value();
}

Value storageQueuedMeanwhile(OmbrixWebScript&, const BridgeArguments&) {
  return Value(1);
}

template <StorageLater later, Value (*meanwhile)(OmbrixWebScript&, const BridgeArguments&)>
Value storageNow(OmbrixWebScript& script, const BridgeArguments& args) {
  return storageAnsweredNow(later, script, args, meanwhile);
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
    BridgeOperation{u"db:scope:query:arguments:", BridgePattern::kDirect,
                    &storageNow<&storageDbQuery, nullptr>, &storageDbQuery},
    BridgeOperation{u"db:scope:update:arguments:", BridgePattern::kDirect,
                    &storageNow<&storageDbUpdate, &storageQueuedMeanwhile>, &storageDbUpdate},
    BridgeOperation{u"db:scope:key:", BridgePattern::kDirect,
                    &storageNow<&storageDbKey, &storageKeyMeanwhile>, &storageDbKey},
    BridgeOperation{u"db:scope:key:value:life:", BridgePattern::kDirect,
                    &storageNow<&storageDbKeyValueLife, &storageQueuedMeanwhile>,
                    &storageDbKeyValueLife},
    BridgeOperation{u"db:scope:key:value:", BridgePattern::kDirect,
                    &storageNow<&storageDbKeyValue, &storageQueuedMeanwhile>, &storageDbKeyValue},
};

}  // namespace

std::span<const BridgeOperation> bridgeStorageOperations() {
  return kBridgeStorageOperations;
}

}  // namespace ombrix
