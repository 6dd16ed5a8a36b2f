#pragma once
// The native command set that the client (and the boot script) drive through the bridge: the
// store, settings and metadata, the two controllers' fields, files, downloads and packages,
// client-script installs, the "Menu" action sheet, the loading screen, browser mode and the
// application's notifications. Its page library `BridgeLib` has one function per command.
//
// Answers: a command that answers takes a callback statement with placeholders; only "%s"
// (a quoted, escaped text), "%d", "%qi", "%f" and "%%" are filled, any other "%" sequence is
// left as written. File and folder names are relative to Halcyon's own folder
// (HCController::localFileBasePath); a name that would leave it (absolute, or with a ".."
// part) is refused and answers failure.
//
// Downloads: at most kMaxDownloadsUnderWay of a page run at once (each holds sockets and a
// body in memory); the rest wait their turn in the order asked, up to kMaxDownloadsWaiting,
// and one asked past that is refused at once (its callback answers failure). So a page that
// asks for thousands leaves the client its own descriptors.
//
// Folder work: a package unpacked and a folder removed may touch thousands of files, so they
// run a slice at a time (kFolderSlice...: entries, bytes and time of the loop's clock, which
// each slice stops at the first of), one job at a time in the order asked, each slice
// measured and charged to Halcyon's allowance, waiting while it is overdrawn. A command's job
// holds the page's later commands until it ends (they run in order after it, as after a
// command done at once), and its callback is answered when it ends. A folder removed is moved
// aside at once, under kRemovingFolder, and its files go (and are counted off the folder's
// disk) slice by slice.
//
// Threads: the main thread (checked at the entry points). Ownership: made and owned by the
// content controller.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <vector>

#include "halcyon/DownloadConnection.h"
#include "halcyon/HCFolder.h"
#include "halcyon/JavascriptBridge.h"
#include "platform/foundation/WeakFactory.h"
#include "platform/ui/ActionSheet.h"

namespace ombrix {

class HCContentController;

// What one package may unpack to: an archive of a few kilobytes can announce (or hold)
// gigabytes.
struct HCPackageBudget {
  uint64_t entryBytes = 32 * 1024 * 1024;
  uint64_t packageBytes = 128 * 1024 * 1024;
  size_t entries = 10'000;
};

// What an answer holds while it is built and handed to the page: reserved on Halcyon's
// allowance (three copies at two bytes a character) and given back when it ends; it also
// ends the answer once Halcyon's time for one call, taken when it starts, is used, counting
// ahead what handing the answer's characters to the page will take.
class HCAnswerCharge {
 public:
  // What handing one character of an answer to the page costs the turn once it is built (the
  // callback filled, the statement made, the page's engine reading it as a string). Measured
  // on a shared 8-core machine at a load of 20-25 (December 2026): 1.5 million characters in
  // 10-30 ms, 2 million in 0.15-0.35 s, 2.5 million in 0.2-0.45 s (the engine slows, unevenly,
  // past about 1.5 million): counted so that about 1.5 million pass in one call.
  static constexpr double kSecondsPerCharacterHandedOver = 120e-9;

  HCAnswerCharge();
  ~HCAnswerCharge();
  HCAnswerCharge(const HCAnswerCharge&) = delete;
  HCAnswerCharge& operator=(const HCAnswerCharge&) = delete;
  // Covers an answer of `units` characters; false when the allowance has no room or the time
  // is used, the answer's handing over included.
  bool cover(size_t units);

 private:
  uint64_t reserved_ = 0;
  double start_, time_;
};

class JavascriptBridgeDelegate : public JavascriptCommandHandler,
                                 public DownloadConnectionDelegate,
                                 public platform::ActionSheetDelegate {
 public:
  explicit JavascriptBridgeDelegate(HCContentController& content);
  ~JavascriptBridgeDelegate() override;

  void setBridge(JavascriptBridge* bridge) override { bridge_ = bridge; }
  JavascriptBridge* bridge() const { return bridge_; }
  platform::String bridgeScript() const override;
  bool respondsToCommand(const platform::String& selector) const override;
  void performCommand(const platform::String& selector, const platform::Array& arguments) override;
  bool performCommandIfAnswered(const platform::String& selector,
                                const platform::Array& arguments) override;

  // The callback with its placeholders filled from the values in order (see above).
  static platform::String fillCallback(platform::StringView callback,
                                       const platform::Array& values);
  // The name inside Halcyon's folder; absent when it would leave it.
  static std::optional<std::filesystem::path> documentsPath(const platform::String& name);
  // The same inside the given folder (Halcyon's, as the caller made it).
  static std::optional<std::filesystem::path> documentsPath(const std::filesystem::path& folder,
                                                            platform::StringView name);
  // Unpacks the archive into the folder (made when missing). Entries whose name ends in "/"
  // are folders; every other entry is a file, streamed to disk and written whole or not at
  // all. Entries that would leave the folder, or cannot be read, are skipped. An entry or a
  // package past its budget ends the unpacking (the entry is not kept). False when the
  // archive cannot be opened, an entry was skipped or the budget ran out.
  // Runs whole, at once: the commands unpack through a job that runs in slices.
  static bool unzipPackage(const std::filesystem::path& zip, const std::filesystem::path& folder,
                           const HCPackageBudget& budget = {});
  // What one slice of folder work may do before it gives the loop back: files made or removed
  // (each 30-80 us here), bytes unpacked (about 3 ms a MiB) and seconds of the loop's clock.
  static constexpr size_t kFolderSliceEntries = 100;
  static constexpr uint64_t kFolderSliceBytes = 2 * 1024 * 1024;
  static constexpr double kFolderSliceSeconds = JavascriptBridge::kPollTimeAllowance;
  // What a job holds while it waits and runs (the unpacking's buffer and inflater), reserved
  // on Halcyon's allowance for its life.
  static constexpr uint64_t kFolderJobBytes = 192 * 1024;
  // Where a removed folder waits, in Halcyon's folder, for its files to go.
  static constexpr char kRemovingFolder[] = ".removing";
  // Folder jobs not yet over, and whether one of them holds the page's commands.
  size_t folderJobCount() const { return folderJobs_.size(); }
  bool holdsCommands() const override;
  // The budget of Halcyon's folder (tests make it small), and what the folder holds now (the
  // running count of HCFolder).
  static void setFolderBudget(const HCFolderBudget& budget);
  static HCFolderBudget folderUsage();

  // The most a text answer (the rows of a statement, a setting, a file, a property) may take,
  // as the statement the page is sent (two bytes a character): past it, or past Halcyon's time
  // for one call, the callback gets kAnswerTooLarge in place of the text.
  static constexpr size_t kMaxAnswerBytes = 16 * 1024 * 1024;
  static constexpr char16_t kAnswerTooLarge[] = u"{error:\"The answer passes its budget.\"}";
  // Appends one row of a statement's rows as JSON, escaped as a text answer is (after a comma
  // unless it is the first), within `maxUnits` characters of `out` and the charge; false,
  // having appended a part, when it would pass either.
  static bool appendEscapedRow(platform::String& out, const platform::Array& row, bool first,
                               size_t maxUnits, HCAnswerCharge& charge);
  // Each command's worst case as a formula of its arguments, charged before it runs. T is the
  // bytes of its text arguments (two a character; JavascriptBridge::kMaxCommandCharacters in
  // all at most). `memory` is what it may hold beyond its arguments, reserved on Halcyon's
  // allowance for the length of the command: a command whose worst case does not fit what
  // is left is not run (logged once). `work` says what bounds its main-thread time, which the
  // poll measures and charges.
  struct CommandCost {
    const char16_t* selector;
    uint64_t (*memory)(const platform::Array& arguments);
    const char* work;
  };
  static const std::vector<CommandCost>& commandCosts();
  // The selectors of the command set.
  static std::vector<platform::String> commandSelectors();
  // The command's memory by its row (a selector without one: the floor).
  static uint64_t worstCaseMemory(const platform::String& selector,
                                  const platform::Array& arguments);
  // What every command may hold for its own bookkeeping.
  static constexpr uint64_t kCommandFloorBytes = 64 * 1024;
  // The most a script the page loads may take, in bytes of its file.
  static constexpr uint64_t kMaxScriptBytes = 32 * 1024 * 1024;
  // The longest list of metadata keys read (each of the six known at most four times).
  static constexpr size_t kMaxMetaDataKeysCharacters = 4096;
  static constexpr size_t kMaxDownloadsUnderWay = 6;
  static constexpr size_t kMaxDownloadsWaiting = 1024;

  // A client download answer read: absent when malformed (not JSON, or no objects down to
  // "clientResponse"); else whether the status is "AllOkay", the source and the version.
  struct ClientDownload {
    bool okay = false;
    platform::String source;
    platform::Value version;
  };
  static std::optional<ClientDownload> readClientDownload(const platform::Data& bytes);

  void displayActionSheet();
  const std::shared_ptr<platform::ActionSheet>& actionSheet() const { return actionSheet_; }
  void actionSheetDidDismissWithButtonIndex(platform::ActionSheet& sheet,
                                            int32_t buttonIndex) override;
  void didRotateFromInterfaceOrientation();
  // Downloads under way, and those waiting for their turn.
  size_t downloadCount() const { return downloads_.size(); }
  size_t waitingDownloadCount() const { return waiting_.size(); }

  // DownloadConnectionDelegate
  void downloadProgress(DownloadConnection& download) override;
  void downloadFinished(DownloadConnection& download) override;
  void downloadFailed(DownloadConnection& download) override;
  void downloadTimedOut(DownloadConnection& download) override;

 private:
  using Command = void (JavascriptBridgeDelegate::*)(const platform::Array&);
  // A command with its row of commandCosts(), found together by one lookup of its selector.
  struct CommandEntry {
    Command run;
    uint64_t (*memory)(const platform::Array& arguments);
  };
  static const std::map<platform::String, CommandEntry>& commands();
  // The command of the selector, null for none.
  static const CommandEntry* commandFor(const platform::String& selector);
  void answer(const platform::Value& callback, const platform::Array& values);
  void statement(const platform::Value& text);
  void displayContent(bool show);
  // A download asked for and not yet started. A timed one ends by its own time-out (none
  // when 0 or less), its time counted from the page's request, waiting included, and has no
  // idle limit.
  struct WaitingDownload {
    platform::HttpRequest request;
    platform::Value userData;
    bool timed = false;
    double timeout = -1.0;
    // For a timed one: when it was asked for (the loop's clock), and its timer while waiting.
    double askedAt = 0;
    platform::RunLoop::TimerId timer = 0;
    uint64_t serial = 0;
  };
  // A timed download whose time ran out while it waited for its turn.
  void waitingDownloadTimedOut(uint64_t serial);
  void downloadTimedOut(const platform::Value& userData);
  // Characters an answer to this callback may take.
  static size_t answerUnitsLeft(const platform::Value& callback);
  // The text, escaped and quoted, within the answer's budget; else the page is told.
  void answerText(const platform::Value& callback, const platform::String& text,
                  platform::StringView what);
  void answerTooLarge(const platform::Value& callback, platform::StringView what);
  std::optional<platform::Data> readForAnswer(const platform::Array& a, double perByte,
                                              bool& tooLarge);
  // A script file's path in Halcyon's folder, unless it is larger than kMaxScriptBytes.
  std::optional<std::filesystem::path> scriptPath(platform::StringView name);
  void release(DownloadConnection& download);
  void startDownload(const platform::String& url, platform::Dictionary userData);
  // Starts the download now, lets it wait, or refuses it (answering failure) past the queue.
  void requestDownload(WaitingDownload download);
  void startWaitingDownloads();
  // The callback of a download that failed, or was refused, with its user data.
  void answerFailure(const platform::Value& userData);
  // Folder work in slices (see above).
  struct FolderJob;
  void addFolderJob(std::unique_ptr<FolderJob> job);
  void runFolderSlice();
  void scheduleFolderSlice();
  // Moves the folder aside and removes it in slices; a file goes at once.
  void removeInSlices(const std::filesystem::path& path);
  // Removes, in slices, the folders moved aside that are still there.
  void removeWhatRemovalsLeft();

  // One per command of the library.
  void log(const platform::Array& a);
  void sqlExecute(const platform::Array& a);
  void sqlExecuteCallback(const platform::Array& a);
  void setSettingBase64Data(const platform::Array& a);
  void setSettingString(const platform::Array& a);
  void setSettingValue(const platform::Array& a);
  void getSettingCallback(const platform::Array& a);
  void getMetaDataCallback(const platform::Array& a);
  void setControllerProperty(const platform::Array& a);
  void getControllerProperty(const platform::Array& a);
  void setContentControllerProperty(const platform::Array& a);
  void getContentControllerProperty(const platform::Array& a);
  void getApplicationID(const platform::Array& a);
  void getHostVersionString(const platform::Array& a);
  void getClientVersionString(const platform::Array& a);
  void setClientVersionString(const platform::Array& a);
  void getSessionStart(const platform::Array& a);
  void getNetworkReachability(const platform::Array& a);
  void getDeviceName(const platform::Array& a);
  void getDeviceUID(const platform::Array& a);
  void displayContentCommand(const platform::Array& a);
  void displayLoadingIndicator(const platform::Array& a);
  void hideMenuButton(const platform::Array& a);
  void writeFileWithContentsOfURL(const platform::Array& a);
  void unzipContentsOfURL(const platform::Array& a);
  void fileWriteString(const platform::Array& a);
  void fileWriteBase64String(const platform::Array& a);
  void writeScriptString(const platform::Array& a);
  void writeScriptBase64String(const platform::Array& a);
  void unzipFileToFolder(const platform::Array& a);
  void installScript(const platform::Array& a);
  void loadStringFromFile(const platform::Array& a);
  void loadBase64StringFromFile(const platform::Array& a);
  void loadScriptCommand(const platform::Array& a);
  void loadScriptWithBaseURL(const platform::Array& a);
  void deleteFile(const platform::Array& a);
  void prepareActionSheet(const platform::Array& a);
  void addButtonToActionSheet(const platform::Array& a);
  void displayActionSheetCommand(const platform::Array& a);
  void setBrowserMode(const platform::Array& a);
  void getLogContents(const platform::Array& a);
  void resetLogContents(const platform::Array& a);
  void getOrientation(const platform::Array& a);
  void getViewBounds(const platform::Array& a);
  void notifyDelegateConnectionFailed(const platform::Array& a);
  void enablePassthrough(const platform::Array& a);
  void disablePassthrough(const platform::Array& a);
  void enablePassthroughCallback(const platform::Array& a);
  void disablePassthroughCallback(const platform::Array& a);
  void requestURL(const platform::Array& a);
  void callback(const platform::Array& a);
  void didRotateCommand(const platform::Array& a);
  void willRotateCommand(const platform::Array& a);

  HCContentController& content_;
  // Halcyon's folder, made once: it stays the same while the command set lives, and each
  // file command would otherwise make it again from the environment.
  const std::filesystem::path folder_;
  JavascriptBridge* bridge_ = nullptr;
  std::shared_ptr<platform::ActionSheet> actionSheet_;
  std::vector<std::pair<platform::String, platform::String>> actionSheetButtons_;
  std::map<DownloadConnection*, std::shared_ptr<DownloadConnection>> downloads_;
  std::deque<WaitingDownload> waiting_;
  uint64_t downloadSerial_ = 0;
  std::deque<std::unique_ptr<FolderJob>> folderJobs_;
  bool folderSliceScheduled_ = false;
  uint64_t removalSerial_ = 0;
  friend struct platform::WeakAccess;
  // Last: the slices posted for later run only while the command set lives.
  platform::WeakFactory<JavascriptBridgeDelegate> weakFactory_{this};
};

}  // namespace ombrix
