#pragma once
// The native command set that the client (and the boot script) drive through the bridge: the
// store, settings and metadata, the two controllers' fields, files, downloads and packages,
// client-script installs, the "Menu" action sheet, the loading screen, browser mode and the
// application's notifications. Its page library `BridgeLib` has one function per command.
//
// Every command is one row of commands(): its selector, the library function that sends it,
// its handler, the memory its worst case may hold and what bounds its work. A row is made
// only whole, when the program is compiled, so no command runs without its cost.
//
// Its parts: the answers sent back to the page (HCAnswers), the file and package commands
// with the folder work they start (HCFileCommands) and the download queue (HCDownloadQueue);
// the store, settings, properties, display and action sheet commands are here.
//
// Threads: the main thread (checked at each entry point and callback). Ownership: made and
// owned by the content controller, which it never outlives and reaches only through Owner
// (as its parts do, through the Owners Owner extends); it owns its parts.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "halcyon/HCAnswers.h"
#include "halcyon/HCDownloadQueue.h"
#include "halcyon/HCFileCommands.h"
#include "halcyon/HCFolder.h"
#include "halcyon/JavascriptBridge.h"
#include "platform/foundation/URL.h"
#include "platform/foundation/WeakFactory.h"
#include "platform/ui/ActionSheet.h"
#include "platform/ui/View.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/WebView.h"

namespace ombrix {

class JavascriptBridgeDelegate : public JavascriptCommandHandler,
                                 public platform::ActionSheetDelegate {
 public:
  // What the commands reach of the content controller: with its parts' (scripts loaded, the
  // script shown, the SDK's controller), the page, the client's state and fields, the loading
  // screen, the menu button, browser mode and the showing of the ad.
  class Owner : public HCFileCommands::Owner, public HCDownloadQueue::Owner {
   public:
    // The content controller as the SDK's controller presents and dismisses it.
    virtual std::shared_ptr<platform::ViewController> viewController() = 0;
    // The ad's page; null before the content controller's view.
    virtual const std::shared_ptr<platform::WebView>& webView() const = 0;
    // The turned view the page sits in.
    virtual platform::View* transformationView() const = 0;
    virtual bool isBrowserMode() const = 0;
    virtual void preparePageBrowserMode(bool browserMode) = 0;
    virtual void requestPage(const platform::URL& url, bool browserMode) = 0;
    virtual void setJavascriptRequestPassthrough(bool on) = 0;
    virtual int32_t clientState() const = 0;
    virtual void setClientState(int32_t state) = 0;
    virtual void bootClient(int32_t applicationID) = 0;
    virtual int64_t sessionStart() const = 0;
    // The content controller's fields by key (getContentControllerProperty: and its setter).
    virtual platform::Value valueForKey(const platform::String& key) const = 0;
    virtual void setValueForKey(const platform::String& key, const platform::Value& value) = 0;
    virtual void showLoadingScreen() = 0;
    virtual void dismissLoadingScreen() = 0;
    virtual void hideMenuButton() = 0;
  };

  explicit JavascriptBridgeDelegate(Owner& owner);
  ~JavascriptBridgeDelegate() override;

  void setBridge(JavascriptBridge* bridge) override;
  JavascriptBridge* bridge() const { return answers_.bridge(); }
  platform::String bridgeScript() const override;
  bool respondsToCommand(const platform::String& selector) const override;
  void performCommand(const platform::String& selector, const platform::Array& arguments) override;
  bool performCommandIfAnswered(const platform::String& selector,
                                const platform::Array& arguments) override;
  // Whether a command's folder work holds the page's commands.
  bool holdsCommands() const override;

  // One command. Its worst case is a formula of its arguments, charged before it runs. T is
  // the bytes of its text arguments (two a character; JavascriptBridge::kMaxCommandCharacters
  // in all at most). `memory` is what it may hold beyond its arguments, reserved on Halcyon's
  // allowance for the length of the command: a command whose worst case does not fit what is
  // left is not run (logged once). `work` says what bounds its main-thread time, which the
  // poll measures and charges. Every part is a required argument, checked when the program
  // is compiled: a row without its handler, memory or work does not compile.
  struct Command {
    using Run = void (*)(JavascriptBridgeDelegate& commands, const platform::Array& arguments);
    using Memory = uint64_t (*)(const platform::Array& arguments);
    // The page library's function that sends the command (none: the library has none), and
    // which arguments it sends unquoted (bit i: argument i as it is).
    struct Library {
      std::string_view function;
      unsigned unquoted;
    };

    // A handler or memory formula a row names: null does not convert. (A function's address
    // is not compared with null while compiling: GCC's sanitizers keep such comparisons for
    // run time, so they are not constant expressions there.)
    template <typename Pointer>
    struct Named {
      consteval Named(Pointer function) : function(function) {}
      Named(std::nullptr_t) = delete;
      Pointer function;
    };

    consteval Command(std::u16string_view selector, Library library, Named<Run> run,
                      Named<Memory> memory, std::string_view work)
        : selector(selector),
          library(library),
          run(run.function),
          memory(memory.function),
          work(work) {
      if (selector.empty() || work.empty())
        throw "a command's row needs its selector, handler, memory and work";
    }

    std::u16string_view selector;
    Library library;
    Run run;
    Memory memory;
    std::string_view work;
  };
  // Every command, in the library's order.
  static std::span<const Command> commands();
  // The command's memory by its row; the floor for a selector that is no command.
  static uint64_t worstCaseMemory(const platform::String& selector,
                                  const platform::Array& arguments);
  // What every command may hold for its own bookkeeping.
  static constexpr uint64_t kCommandFloorBytes = 64 * 1024;
  // The longest list of metadata keys read (each of the six known at most four times).
  static constexpr size_t kMaxMetaDataKeysCharacters = 4096;
  // The page's buttons a menu sheet shows: with "Skip" below them, the rows of 54 points that
  // fit the 480-point screen upright (12 + 54 x 8 = 444); the page's later ones are refused.
  static constexpr size_t kMaxActionSheetButtons = 7;

  void displayActionSheet();
  const std::shared_ptr<platform::ActionSheet>& actionSheet() const { return actionSheet_; }
  void actionSheetDidDismissWithButtonIndex(platform::ActionSheet& sheet,
                                            int32_t buttonIndex) override;
  void didRotateFromInterfaceOrientation();

  // What the command set has under way: folder jobs, downloads running and waiting.
  size_t folderJobCount() const { return files_.folderJobCount(); }
  size_t downloadCount() const { return downloads_.downloadCount(); }
  size_t waitingDownloadCount() const { return downloads_.waitingDownloadCount(); }
  uint64_t downloadBytesHeld() const { return downloads_.bytesHeld(); }
  // The budget of Halcyon's folder (tests make it small), and what the folder holds now (the
  // running count of HCFolder).
  static void setFolderBudget(const HCFolderBudget& budget);
  static HCFolderBudget folderUsage();

 private:
  // The handlers of the rows that are this class's own, and those that hand a command to its
  // part.
  struct Commands;
  // The command of the selector, null for none.
  static const Command* commandFor(const platform::String& selector);
  void displayContent(bool show);

  Owner& owner_;
  // The parts, each made after those it uses.
  HCAnswers answers_;
  HCFileCommands files_;
  HCDownloadQueue downloads_;
  std::shared_ptr<platform::ActionSheet> actionSheet_;
  std::vector<std::pair<platform::String, platform::String>> actionSheetButtons_;
  // Whether a button past kMaxActionSheetButtons was logged since the list was started.
  bool actionSheetRefusalLogged_ = false;
  friend struct platform::WeakAccess;
  // Last: what answers later (the scripts' SQL, from its helper) finds the delegate gone.
  platform::WeakFactory<JavascriptBridgeDelegate> weakFactory_{this};
};

}  // namespace ombrix
