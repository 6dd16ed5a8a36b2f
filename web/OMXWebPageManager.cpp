#include "web/OMXWebPageManager.h"

#include <system_error>

#include "core/ClientShell.h"
#include "core/OmbrixPacket.h"
#include "core/PUtils.h"
#include "core/Tracer.h"
#include "platform/foundation/FileSystem.h"
#include "platform/foundation/Format.h"
#include "web/OmbrixWebCache.h"

namespace ombrix {

using platform::String;
using platform::StringView;
using platform::Value;
namespace fs = platform::fs;

namespace {

constexpr const char16_t* kClientPlatform = u"iphone";

}  // namespace

// --- Page database

std::unique_ptr<OMXWebPageDatabase> OMXWebPageDatabase::createWithFile(StringView filename) {
  const String path = pathForFile(filename);
  std::unique_ptr<platform::sql::Database> db = openFile(path, {});
  if (!db) return nullptr;
  std::unique_ptr<OMXWebPageDatabase> result(new OMXWebPageDatabase(std::move(db), path));
  if (!result->createInitialTables()) {
    OMX_LOG_WARN("Failed to open db %@", path);
    return nullptr;
  }
  return result;
}

bool OMXWebPageDatabase::createInitialTables() {
  return OMXDatabase::createInitialTables() &&
         createTable(
             u"create table if not exists page (name TEXT, content TEXT, type INTEGER, version "
             u"INTEGER, PRIMARY KEY(name))");
}

std::optional<String> OMXWebPageDatabase::newPageContent(StringView name) {
  std::optional<platform::Array> rows =
      newQueryResult(u"SELECT content FROM page WHERE name=?", {Value(String(name))});
  if (!rows || rows->empty()) return std::nullopt;
  const Value& content = (*rows)[0][0];
  return content.isString() ? content.string() : String();
}

bool OMXWebPageDatabase::savePage(StringView name, const String& content, int32_t type,
                                  int32_t version) {
  return update(u"REPLACE INTO page (name, content, type, version) VALUES (?, ?, ?, ?)",
                {Value(String(name)), Value(content), Value(type), Value(version)});
}

// --- Manager

String OMXWebPageManager::databaseFileName() {
  return platform::format("%@.%@.%d.webpage.db", platform::bundleIdentifier(),
                          String(kClientPlatform), ClientAccount::kClientVersion);
}

String OMXWebPageManager::shippedFileName() {
  return platform::format("%@.webpage.db.gz", platform::bundleIdentifier());
}

OMXWebPageManager::OMXWebPageManager(OmbrixClient& client, Options options)
    : client_(client), options_(std::move(options)) {
  const String path = OMXDatabase::pathForFile(databaseFileName());
  if (!platform::fileExists(platform::pathFromString(path))) unpackShippedStore(path);
  pageDb_ = OMXWebPageDatabase::createWithFile(path);
  client_.addConnectionDelegate(this);
}

OMXWebPageManager::~OMXWebPageManager() {
  client_.removeConnectionDelegate(this);
}

void OMXWebPageManager::unpackShippedStore(const String& databasePath) {
  const String shipped = options_.resourceDirectory + u"/" + shippedFileName();
  if (options_.resourceDirectory.empty() ||
      !platform::fileExists(platform::pathFromString(shipped))) {
    OMX_LOG_WARN("no bundled db: %@???", shippedFileName());
    return;
  }
  const fs::path target = platform::pathFromString(databasePath);
  const fs::path temporary = platform::pathFromString(databasePath + u".tmp");
  std::error_code ec;
  fs::create_directories(target.parent_path(), ec);
  fs::remove(temporary, ec);  // what a crash mid-unpack left
  if (!PUtils::decompressGZipFile(shipped, platform::stringFromPath(temporary))) {
    OMX_LOG_ERROR("Failed to decompress bundled database!!!");
    fs::remove(temporary, ec);
    return;
  }
  fs::rename(temporary, target, ec);
  if (ec) {
    OMX_LOG_ERROR("failed to copy decompressed database file, %s", ec.message());
    fs::remove(temporary, ec);
  }
}

void OMXWebPageManager::sendUpdateRequest() {
  OmbrixPacket request(ServerCmd::kCmdPageUpdate);
  request.setRequireLogin(false);
  request.addObject(Value(platform::bundleIdentifier()));
  request.addInt(ClientAccount::kClientVersion);
  request.addInt(pageDb_ ? pageDb_->version() : 0);
  client_.sendPacket(request);
  setUpdateStatus(kPageUpdateRequested);
}

void OMXWebPageManager::checkUpdateRequest(const Value& packet) {
  if (updateStatus_ == kPageUpdateRequested) return;
  if (!packet.isArray() || packet.count() < 2 || !packet[1].isNumber()) {
    OMX_LOG_WARN("malformed page version %@", packet);
    return;
  }
  const int32_t local = pageDb_ ? pageDb_->version() : 0;
  if (packet[1].intValue() != local) sendUpdateRequest();
}

void OMXWebPageManager::savePages(const Value& records) {
  if (records.isNull() || records.isAbsent()) return;
  if (!records.isArray()) throw platform::Exception(u"PacketFormatException", u"pages");
  const platform::Array& items = records.arrayValue();
  for (size_t i = 0; i + 3 < items.size(); i += 4) {
    const Value& name = items[i];
    const Value& type = items[i + 1];
    const Value& version = items[i + 2];
    const Value& content = items[i + 3];
    if (!name.isString() || !type.isNumber() || !version.isNumber() ||
        !(content.isData() || content.isNull()))
      throw platform::Exception(u"PacketFormatException",
                                platform::format("record %d", static_cast<int32_t>(i / 4)));
    platform::Data bytes = content.isData() ? content.data() : platform::Data();
    const std::string_view utf8 = platform::bytesOf(bytes);
    const String text = platform::fromUtf8(utf8);
    if (platform::toUtf8(text) != utf8) OMX_LOG_WARN("page %@ is not UTF-8", name.string());
    if (!pageDb_->savePage(name.string(), text, type.intValue(), version.intValue()))
      throw platform::Exception(u"SQLException", name.string());
    if (type.intValue() == 1 || type.intValue() == 2)
      if (std::shared_ptr<OmbrixWebCache> cache = options_.cache ? options_.cache() : nullptr)
        cache->saveCacheWebFile(client_.ombrixWebPrefix() + name.string(), bytes);
  }
}

void OMXWebPageManager::updatePagesFromResponse(const Value& packet) {
  try {
    if (!packet.isArray() || packet.count() < 2 || !packet[1].isNumber())
      throw platform::Exception(u"PacketFormatException", u"version");
    const int32_t serverVersion = packet[1].intValue();
    if (pageDb_ && serverVersion != pageDb_->version()) {
      savePages(packet.count() > 2 ? packet[2] : Value());
      pageDb_->setVersion(serverVersion);
    }
  } catch (const platform::Exception& e) {
    OMX_LOG_ERROR("failed to update pages from server %@", e.reason());
  }
  setUpdateStatus(kPageUpdateReady);
}

void OMXWebPageManager::setUpdateStatus(int32_t status) {
  updateStatus_ = status;
  if (status == kPageUpdateReady && options_.webDBUpdated) options_.webDBUpdated();
}

void OMXWebPageManager::connectionResumed() {
  if (updateStatus_ == kPageUpdateNone) sendUpdateRequest();
}

void OMXWebPageManager::connectionLost() {
  if (updateStatus_ == kPageUpdateRequested) updateStatus_ = kPageUpdateNone;
}

}  // namespace ombrix
