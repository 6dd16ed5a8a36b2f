#pragma once
// The page controller's answers to its pages: which page asked each kind of question (the
// view and the load that asked), the JSON of the open selector, date picker and page alert,
// and the reply scripts (PageReplyScripts.h) run back in the page that asked once the picker,
// input view, alert, address book or album answers. An answer goes to that load only, while
// it is a page of ours with the bridge; a question that came from no page is answered in the
// top page, if it is ours. The pickers that answer also go (back to the controller, or the
// modal screen dismissed).
//
// Main thread. Owned by its page controller's action host (PageActionFlows); never outlives
// the controller.
#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/foundation/String.h"
#include "platform/foundation/URL.h"
#include "platform/foundation/Value.h"
#include "platform/ui/View.h"
#include "web/AlbumPhotoManager.h"

namespace ombrix {

class OmbrixWebView;
class PAdvancedWebViewController;

class PageReplies final : public AlbumPhotoManagerDelegate {
 public:
  // The kinds of question, one page waiting for each.
  enum class Asker : size_t {
    kSelector,
    kDatePicker,
    kPictures,
    kAlert,
    kInput,
    kCountry,
    kPhone,
    kAlbum,
    kCount
  };

  explicit PageReplies(PAdvancedWebViewController& owner) : owner_(owner) {}

  // The view asks (none: the top page), with the JSON its answer reads (selector, date
  // picker, alert).
  void ask(Asker asker, OmbrixWebView* webView, platform::Value ctx = {});
  // The JSON of the open question of that kind; absent once answered or forgotten.
  const platform::Value& context(Asker asker) const {
    return contexts_[static_cast<size_t>(asker)];
  }
  void forget(Asker asker) { contexts_[static_cast<size_t>(asker)] = platform::Value(); }
  // Runs the script in the page that asked that kind of question.
  void answer(Asker asker, const platform::String& script);
  // Runs the script in the view's page (none: the top page) while it shows the load it shows
  // now, never in another page shown over it.
  void answerPage(OmbrixWebView* webView, const platform::String& script);

  // --- What the screens answer
  void pictureSelected(int32_t index, const platform::String& url, const platform::Value& ctx);
  void dateSelected(int32_t year, int32_t month, int32_t day, const platform::String& formatted);
  void optionSelected(const platform::Value& option);
  void inputEnded(const platform::Value& data, const platform::String& text);
  void multipleLineInputEnded(const platform::Value& data, const platform::String& text);
  void didSelectCountry(const platform::String& name, const platform::String& code,
                        const platform::String& callback);
  // The people picker: a person with one number answers at once (true: done); with several
  // the picker goes on (false) until phoneSelected; with none it is dismissed.
  bool personSelected(const std::vector<platform::String>& phoneNumbers);
  void phoneSelected(const platform::String& phoneNumber);
  void peoplePickerCancelled();
  // The page alert's button: its entry's "action" runs in the page.
  void alertButtonTapped(int32_t buttonIndex);
  // The album: "photosaved(1 or 0, 'photoId')" in the asking page, when it still shows the
  // page the picture was saved from.
  void photoSavedUrlBaseURLPhotoIdResult(AlbumPhotoManager& manager, const platform::String& url,
                                         const platform::URL& baseURL,
                                         const platform::String& photoId, bool result) override;

 private:
  struct PageTicket {
    std::weak_ptr<platform::View> view;
    uint64_t generation = 0;
    bool asked = false;  // no page asked: an answer goes to the top page, if it is ours
  };
  // The asking view, or the top one for a question that came from no page.
  PageTicket ticketFor(OmbrixWebView* webView) const;
  // The page of that ticket, while it still shows that load of ours.
  static OmbrixWebView* pageOf(const PageTicket& ticket);
  OmbrixWebView* askerOf(Asker asker) const;

  PAdvancedWebViewController& owner_;
  std::array<PageTicket, static_cast<size_t>(Asker::kCount)> askers_;
  std::array<platform::Value, static_cast<size_t>(Asker::kCount)> contexts_;
};

}  // namespace ombrix
