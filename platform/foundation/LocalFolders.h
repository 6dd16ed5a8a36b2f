#pragma once
// The client's own files as pages reach them: "ombrix-local://<name>/<path>", where <name> is a
// folder the client serves under that name (the page cache, the bundle's resources, an SDK's
// folder). Pages never get "file:" addresses: a document loaded from a served folder has that
// folder's origin, not one shared with every local file, and nothing outside the served
// folders can be named. A folder answers only the documents it belongs to: its own, and those
// its owner names (the client's pages for the page cache); for any other document its files
// do not exist.
//
// Threads: answers on the main thread only: it runs the folder's owner check, which reads its
// owner's main-thread state (the client's web address), outside the table's lock. Everything
// else from any thread: the table is guarded by its lock.
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <optional>

#include "platform/foundation/String.h"
#include "platform/foundation/URL.h"

namespace platform {

class LocalFolders {
 public:
  static constexpr StringView kScheme = u"ombrix-local";

  // Whether a document at the address (its page's) is one of the folder's owner. Asked on the
  // main thread.
  using OwnerCheck = std::function<bool(const URL& document)>;

  // Serves the folder under the name (letters, digits, '-' and '.'; a name already served
  // moves to the new folder). An empty folder stops serving the name. Documents loaded from
  // the folder itself reach its files, and those `owner` accepts (none when it is empty).
  static void serve(const String& name, const std::filesystem::path& folder, OwnerCheck owner = {});
  // Whether the file at the address, of a served folder, is given to the document at
  // `document`. Main thread.
  static bool answers(const URL& file, const URL& document);
  // The address of a file inside the folder served under the name; absent for any other file
  // (the caller names the folder, and with it the origin its pages get).
  static std::optional<URL> addressOf(StringView name, const std::filesystem::path& file);
  // The same as text, for a caller that keeps paths as text, in the first of the named
  // folders that holds the file (the path is resolved once).
  static std::optional<String> addressTextOf(std::initializer_list<StringView> names,
                                             StringView path);
  // The file an address of the scheme names: a regular file inside its folder once links and
  // ".." are resolved; absent for anything else.
  static std::optional<std::filesystem::path> fileAt(const URL& address);
  // Forgets every folder (tests).
  static void reset();
};

}  // namespace platform
