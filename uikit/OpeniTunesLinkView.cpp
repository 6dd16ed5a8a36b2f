#include "uikit/OpeniTunesLinkView.h"

#include "platform/foundation/RunLoop.h"
#include "platform/foundation/ThreadChecker.h"
#include "platform/ui/Application.h"

namespace ombrix {

namespace {
// Under ".invalid" like every outside host: nothing leaves the machine until the shell
// points it at a server.
constexpr const char16_t* kDefaultReferralHost = u"referral.store.invalid";

platform::String& referralHostSetting() {
  static platform::String host = kDefaultReferralHost;  // main thread only
  return host;
}
}  // namespace

platform::String OpeniTunesLinkView::referralHost() {
  return referralHostSetting();
}

void OpeniTunesLinkView::setReferralHost(const platform::String& host) {
  referralHostSetting() = host;
}

void OpeniTunesLinkView::resetReferralHostForTesting() {
  referralHostSetting() = kDefaultReferralHost;
}

OpeniTunesLinkView::OpeniTunesLinkView() = default;

OpeniTunesLinkView::~OpeniTunesLinkView() {
  task_.reset();  // cancels: no call reaches a view that is going
}

void OpeniTunesLinkView::openReferralURL(const platform::URL& url) {
  OMBRIX_CHECK_MAIN_THREAD();
  // Of the link only the path and the query carry over, the query after a "?" even when
  // it is empty.
  const platform::String text =
      u"http://" + referralHostSetting() + url.path() + u"?" + url.query();
  if (!client_) client_ = std::make_unique<platform::HttpClient>(platform::RunLoop::current());
  platform::HttpRequest request;
  request.cookieJar = platform::CookieJar::kClient;
  request.url = platform::toUtf8(text);
  task_ = client_->start(std::move(request), *this);
  loadingSelf_ = shared_from_this();
}

bool OpeniTunesLinkView::httpTaskWillRedirect(platform::HttpTask& task,
                                              const platform::HttpResponse& redirect,
                                              platform::HttpRequest& /*next*/) {
  // The URL that answered with this redirect.
  const std::string& answered = redirect.url.empty() ? task.currentRequest().url : redirect.url;
  iTunesURL_ = platform::fromUtf8(answered);
  return true;
}

void OpeniTunesLinkView::httpTaskDidFinish(platform::HttpTask& /*task*/) {
  if (iTunesURL_)
    platform::Application::shared().openURL(*iTunesURL_, platform::LinkSource::ClientScreens);
  endLoading();
}

void OpeniTunesLinkView::httpTaskDidFail(platform::HttpTask& /*task*/,
                                         const platform::HttpError& /*error*/) {
  endLoading();
}

// Lets go of the task and of the view's own hold on the next loop turn: the task is still
// on the stack, and this may be the last reference to the view.
void OpeniTunesLinkView::endLoading() {
  auto self = std::move(loadingSelf_);
  auto task = std::shared_ptr<platform::HttpTask>(std::move(task_));
  platform::RunLoop::current().post([self, task] {});
}

}  // namespace ombrix
