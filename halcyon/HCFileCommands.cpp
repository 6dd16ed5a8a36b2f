#include "halcyon/HCFileCommands.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdint>
#include <string>
#include <system_error>
#include <utility>

#include "halcyon/Base64.h"
#include "halcyon/HCAnswers.h"
#include "halcyon/HCCommandArguments.h"
#include "halcyon/HCController.h"
#include "halcyon/HCFolder.h"
#include "halcyon/HCLog.h"
#include "platform/foundation/FileSystem.h"
#include "platform/foundation/ThreadChecker.h"
#include "platform/foundation/URL.h"

namespace ombrix {

using platform::Array;
using platform::String;
using platform::Value;
namespace fs = std::filesystem;

namespace {

platform::Data hcBytesOf(const String& text) {
  const std::string utf8 = platform::toUtf8(text);
  return platform::Data(utf8.begin(), utf8.end());
}

// Whether `path`, the folder's path followed by the name (`relative`, no ".." nor root in it),
// stays in the folder once links are followed. Only a link among the name's own parts could lead
// out: when none of those that exist is one (each looked at without following it), it stays, known
// without resolving every part of the folder's own path twice; on a link, or any other doubt, every
// link is followed.
bool hcStaysInFolder(const fs::path& folder, const fs::path& relative, const fs::path& path) {
  if (!folder.empty() && path.is_absolute()) {
    fs::path at = folder;
    bool known = true;
    for (const fs::path& part : relative) {
      at /= part;
      struct stat info {};
      if (::lstat(at.c_str(), &info) == 0) {
        if (!S_ISLNK(info.st_mode)) continue;
        known = false;
      } else if (errno != ENOENT) {
        known = false;
      }
      break;  // a part that is not there: nor is anything below it
    }
    if (known) return true;
  }
  return platform::isInsideFolder(path, folder);
}

}  // namespace

std::optional<fs::path> HCFileCommands::documentsPath(const String& name) {
  return documentsPath(HCController::localFileBasePath(), name);
}

std::optional<fs::path> HCFileCommands::documentsPath(const fs::path& folder,
                                                      platform::StringView name) {
  // The name is read as a path once, for both checks.
  const fs::path relative(platform::toUtf8(name));
  auto path = HCFolderJobs::inside(folder, relative);
  // Links are followed too: a name may not lead out of the folder by any of them.
  if (path && !hcStaysInFolder(folder, relative, *path)) path.reset();
  if (!path) HCLogOutside("Refusing the name '%@': it leaves Halcyon's folder.", HCLogShort(name));
  return path;
}

HCFileCommands::HCFileCommands(Owner& owner, HCAnswers& answers)
    : owner_(owner), answers_(answers), folder_(HCController::localFileBasePath()) {
  OMBRIX_CHECK_MAIN_THREAD();
  // What the folder holds is read from the disk here, once; the writes keep it from then on.
  HCFolder::measure();
  // A removal the client stopped during goes on.
  removeWhatRemovalsLeft();
}

HCFileCommands::~HCFileCommands() {
  OMBRIX_CHECK_MAIN_THREAD();
}

// ---------------------------------------------------------------------------------------------
// Files and scripts

void HCFileCommands::fileWriteString(const Array& a) {
  OMBRIX_CHECK_MAIN_THREAD();
  if (auto path = documentsPath(folder_, hcText(a, 0)))
    HCFolder::writeFile(*path, hcBytesOf(hcText(a, 1)));
}

void HCFileCommands::fileWriteBase64String(const Array& a) {
  OMBRIX_CHECK_MAIN_THREAD();
  if (auto path = documentsPath(folder_, hcText(a, 0)))
    HCFolder::writeFile(*path, Base64::dataWithBase64String(hcText(a, 1)));
}

std::optional<platform::Data> HCFileCommands::readForAnswer(const Array& a, double perByte,
                                                            bool& tooLarge) {
  tooLarge = false;
  const auto path = documentsPath(folder_, hcText(a, 0));
  if (!path) return std::nullopt;
  std::error_code error;
  const uintmax_t size = fs::file_size(*path, error);
  if (!error && double(size) * perByte > double(HCAnswers::answerUnitsLeft(hcArg(a, 1)))) {
    tooLarge = true;
    return std::nullopt;
  }
  return platform::readFileContents(*path);
}

void HCFileCommands::loadStringFromFile(const Array& a) {
  OMBRIX_CHECK_MAIN_THREAD();
  bool tooLarge = false;
  // UTF-8 gives at most a character a byte.
  const std::optional<platform::Data> bytes = readForAnswer(a, 1, tooLarge);
  if (tooLarge) return answers_.answerTooLarge(hcArg(a, 1), hcText(a, 0));
  const String text = bytes ? platform::fromUtf8(std::string_view(
                                  reinterpret_cast<const char*>(bytes->data()), bytes->size()))
                            : String(u"(null)");
  answers_.answerText(hcArg(a, 1), text, hcText(a, 0));
}

void HCFileCommands::loadBase64StringFromFile(const Array& a) {
  OMBRIX_CHECK_MAIN_THREAD();
  bool tooLarge = false;
  const std::optional<platform::Data> bytes = readForAnswer(a, 4.0 / 3, tooLarge);
  if (tooLarge) return answers_.answerTooLarge(hcArg(a, 1), hcText(a, 0));
  answers_.answerText(hcArg(a, 1), bytes ? Base64::base64StringWithData(*bytes) : String(),
                      hcText(a, 0));
}

std::optional<fs::path> HCFileCommands::scriptPath(platform::StringView name) {
  auto path = documentsPath(folder_, name);
  std::error_code error;
  if (path && fs::file_size(*path, error) > kMaxScriptBytes && !error) {
    HCLogOutside("The script '%@' is larger than a script may be; it is not loaded.",
                 HCLogShort(name));
    return std::nullopt;
  }
  return path;
}

void HCFileCommands::loadScript(const Array& a) {
  OMBRIX_CHECK_MAIN_THREAD();
  if (auto path = scriptPath(hcText(a, 0))) owner_.loadScript(*path, hcText(a, 1));
}

void HCFileCommands::loadScriptWithBaseURL(const Array& a) {
  OMBRIX_CHECK_MAIN_THREAD();
  const auto path = scriptPath(hcText(a, 0));
  if (!path) return;
  // A local base is Halcyon's own folder or none: a script's page may not take the origin of
  // another folder of local files.
  std::optional<platform::URL> base = platform::URL::parse(hcText(a, 2));
  if (base && base->scheme() != u"http" && base->scheme() != u"https" &&
      !base->absoluteString().starts_with(HCController::localFileBaseURL())) {
    HCLogOutside("Refusing the base '%@': it is not Halcyon's.",
                 HCLogShort(base->absoluteString()));
    owner_.loadScript(*path, hcText(a, 1));
    return;
  }
  owner_.loadScript(*path, hcText(a, 1), base);
}

void HCFileCommands::deleteFile(const Array& a) {
  OMBRIX_CHECK_MAIN_THREAD();
  const auto path = documentsPath(folder_, hcText(a, 0));
  if (!path || *path == folder_) return;
  removeInSlices(*path);
}

// ---------------------------------------------------------------------------------------------
// Folder work

bool HCFileCommands::holdsCommands() const {
  return jobs_.holdsPage();
}

void HCFileCommands::removeInSlices(const fs::path& path) {
  std::error_code error;
  const fs::file_status status = fs::symlink_status(path, error);
  if (error || !fs::is_directory(status)) {
    HCFolder::remove(path);  // one file, or nothing
    return;
  }
  // Moved aside at once: the name is free for the page's next command, and the files go in
  // slices under a name of our own.
  fs::path aside;
  do {
    aside = folder_ / kRemovingFolder / std::to_string(++removalSerial_);
  } while (fs::exists(fs::symlink_status(aside, error)));
  fs::create_directories(aside.parent_path(), error);
  fs::rename(path, aside, error);
  // deleteFile has no callback: a removal that is not whole is said in the log, and the page's
  // later commands run once it ends, whatever stayed.
  jobs_.remove(error ? path : aside, true,
               [name = platform::stringFromPath(path.lexically_relative(folder_))](bool whole) {
                 if (!whole)
                   HCLogOutside("'%@' is not removed whole: what would not go stays.",
                                HCLogShort(name));
               });
}

void HCFileCommands::unzipFileToFolder(const Array& a) {
  OMBRIX_CHECK_MAIN_THREAD();
  const auto zip = documentsPath(folder_, hcText(a, 0));
  const auto folder = documentsPath(folder_, hcText(a, 1));
  if (!zip || !folder) return answers_.statement(hcArg(a, 2));
  // Unpacked in slices; the page's later commands wait, and the callback comes at the end, to
  // the page that asked only: a page loaded meanwhile has no such callback.
  jobs_.unpack(*zip, *folder, true, [this, callback = hcArg(a, 2), page = answers_.page()](bool) {
    if (answers_.showsPage(page)) answers_.statement(callback);
  });
}

void HCFileCommands::unpackDownload(const fs::path& zip, const fs::path& folder,
                                    HCFolderJobs::Done done) {
  OMBRIX_CHECK_MAIN_THREAD();
  jobs_.unpack(zip, folder, false, std::move(done));
}

void HCFileCommands::removeWhatRemovalsLeft() {
  std::error_code error;
  const fs::path aside = folder_ / kRemovingFolder;
  if (!fs::is_directory(fs::symlink_status(aside, error))) return;
  jobs_.remove(aside, false, {});
}

}  // namespace ombrix
