/*
 * Fetches a paged XML offer list and turns it into offers held by the data source. loadNextPage
 * builds the request on the main thread and gives it to a loader thread, which downloads the
 * reply, runs parsePage over it and posts the result back to the main loop for pageArrived.
 * Parsing is event driven: the libxml2 callbacks share one SPParse, filling the active offer tag
 * by tag and moving it into the page when its tag closes. Loader threads touch no fields of the
 * data source. What the threads share is the mutex-guarded host, the loader count and the thread
 * group whose stop token ends downloads and parses early.
 */
#include "offerwalls/StarPoints/SPDataSource.h"

#include <libxml/parser.h>
#include <libxml/parserInternals.h>

#include <atomic>
#include <climits>
#include <cstdarg>
#include <cstring>
#include <memory>

#include "offerwalls/StarPoints/SPLinkSource.h"
#include "platform/foundation/Mutex.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/ThreadChecker.h"
#include "platform/foundation/ThreadGroup.h"
#include "platform/foundation/WeakFactory.h"
#include "platform/net/HttpClient.h"
#include "platform/xml/XmlElement.h"

namespace ombrix {
namespace {

using platform::String;

struct SPSettings {
  platform::Mutex mutex;
  std::string host GUARDED_BY(mutex) = "offers.starpoints.invalid";
};

SPSettings& spSettings() {
  static SPSettings settings;
  return settings;
}

// Raised on the main thread before a loader is spawned and lowered as its last step, so a load
// counts even before its thread has begun to run.
std::atomic<int> spRunningLoaders{0};

// Lives for the process: the SDK's end stops and joins the loaders before statics go.
platform::ThreadGroup& spLoaders() {
  static auto* group = new platform::ThreadGroup();
  return *group;
}

// These request modes are numbered differently from SPOffer::type: mode 1 asks for free offers,
// while a free offer carries type 0. Any other mode, 0 included, asks for the whole list.
String spModeString(int32_t mode) {
  switch (mode) {
    case 1:
      return u"free";
    case 2:
      return u"paid";
    case 3:
      return u"mobile";
    default:
      return u"all";
  }
}

// The integer a text starts with: blanks skipped, an optional sign, digits; 0 without any.
int32_t spIntValue(const String& text) {
  size_t i = 0;
  while (i < text.size() && platform::isWhitespaceOrNewline(text[i])) ++i;
  bool negative = false;
  // One sign at most is taken, so "--5" stops at the second sign and reads as 0.
  if (i < text.size() && (text[i] == u'-' || text[i] == u'+')) negative = text[i++] == u'-';
  int64_t value = 0;
  // Capping at each digit keeps a long run of digits from overflowing the 64-bit value. The cap is
  // one above INT32_MAX, because the negative range reaches one further: "-99999999999" stops at
  // 2147483648 and becomes INT32_MIN, while the same digits unsigned come out as INT32_MAX.
  for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i)
    value = std::min<int64_t>(value * 10 + (text[i] - u'0'), int64_t{INT32_MAX} + 1);
  value = negative ? -value : std::min<int64_t>(value, INT32_MAX);
  return static_cast<int32_t>(std::max<int64_t>(value, INT32_MIN));
}

// The reader's state while one reply is parsed.
struct SPParse {
  SPOfferPage page;
  std::optional<SPOffer> activeOffer;
  std::string contents;
  // Set while text is being collected. It is not cleared by an end tag, so blanks between two
  // fields are still appended to contents; they do no harm, since the next field's start tag
  // empties contents first.
  std::optional<std::string> currentElementName;
  xmlParserCtxtPtr parser = nullptr;
  std::stop_token stop;
  size_t elements = 0;
  bool cut = false;  // stopped, or past the element cap
};

// Ends the parse early when the reader is asked to stop or the page holds too many elements;
// true when it did.
bool spCutShort(SPParse& parse, bool anotherElement) {
  // Once cut is set it stays set, and the parser is stopped only once. With a cap of N elements,
  // the Nth still passes and the one after it cuts the parse.
  if (!parse.cut &&
      (parse.stop.stop_requested() ||
       (anotherElement && ++parse.elements > platform::xml::XmlLimits{}.maxElements))) {
    parse.cut = true;
    xmlStopParser(parse.parser);
  }
  return parse.cut;
}

// SAX1 passes attributes as name, value pairs ended by a null name, or a null array for a tag
// without any. A missing attribute gives nullptr, but one present without a value gives "", so
// callers can tell the two apart.
const char* spAttribute(const xmlChar** attributes, const char* name) {
  for (const xmlChar** a = attributes; a && a[0]; a += 2)
    if (std::strcmp(reinterpret_cast<const char*>(a[0]), name) == 0)
      return a[1] ? reinterpret_cast<const char*>(a[1]) : "";
  return nullptr;
}

std::optional<String> spOptionalText(const char* text) {
  if (!text) return std::nullopt;
  return platform::fromUtf8(text);
}

void spStartElement(void* context, const xmlChar* rawName, const xmlChar** attributes) {
  auto& parse = *static_cast<SPParse*>(context);
  if (spCutShort(parse, true)) return;
  const std::string_view name(reinterpret_cast<const char*>(rawName));
  parse.currentElementName.reset();
  if (name == "offers") {
    parse.page.currency = spOptionalText(spAttribute(attributes, "currency"));
    const char* pages = spAttribute(attributes, "n_pages");
    // A missing or unreadable count becomes 0, which loadNextPage takes as no known last page.
    parse.page.numPages = pages ? spIntValue(platform::fromUtf8(pages)) : 0;
    parse.page.problemsUrl = spOptionalText(spAttribute(attributes, "problems_page"));
  } else if (name == "offer") {
    // An offer tag opened before the previous one closed discards the unfinished offer.
    parse.activeOffer.emplace();
  } else {
    parse.contents.clear();
    parse.currentElementName = std::string(name);
  }
}

void spCharacters(void* context, const xmlChar* text, int length) {
  auto& parse = *static_cast<SPParse*>(context);
  if (spCutShort(parse, false)) return;
  // The parser may deliver one element's text in several pieces, so each piece is appended and the
  // whole is read only at the end tag.
  if (parse.currentElementName && length > 0)
    parse.contents.append(reinterpret_cast<const char*>(text), static_cast<size_t>(length));
}

void spEndElement(void* context, const xmlChar* rawName) {
  auto& parse = *static_cast<SPParse*>(context);
  const std::string_view name(reinterpret_cast<const char*>(rawName));
  if (name == "offer") {
    if (parse.activeOffer) parse.page.offers.push_back(std::move(*parse.activeOffer));
    parse.activeOffer.reset();
    return;
  }
  // Fields outside an offer are ignored.
  if (!parse.activeOffer) return;
  SPOffer& offer = *parse.activeOffer;
  const String text = platform::fromUtf8(parse.contents);
  if (name == "id")
    offer.offerId = text;
  else if (name == "name")
    offer.name = text;
  else if (name == "description")
    offer.description = text;
  else if (name == "requirements")
    offer.requirements = text;
  else if (name == "url")
    offer.url = text;
  else if (name == "payout")
    offer.payout = spIntValue(text);
  else if (name == "type") {
    // The reply says "pay" where the request says "paid". Text that matches none of these leaves
    // the type at its default, 0.
    if (text == u"free")
      offer.type = 0;
    else if (text == u"pay")
      offer.type = 1;
    else if (text == u"mobile")
      offer.type = 2;
  }
}

// libxml2 reports through these; the parse's result says whether the reply was whole.
void spIgnoreMessage(void*, const char*, ...) {}

}  // namespace

void SPDataSource::setOfferHost(std::string authority) {
  auto& settings = spSettings();
  platform::MutexLock lock(settings.mutex);
  settings.host = std::move(authority);
}

std::string SPDataSource::offerHost() {
  auto& settings = spSettings();
  platform::MutexLock lock(settings.mutex);
  return settings.host;
}

SPDataSource::SPDataSource(String gameId, String userId, int32_t mode, int32_t offersPerPage)
    : gameId_(std::move(gameId)),
      userId_(std::move(userId)),
      mode_(mode),
      offersPerPage_(offersPerPage),
      modeString_(spModeString(mode)) {
  offers_.reserve(30);
}

std::string SPDataSource::requestURL() const {
  return "http://" + offerHost() + "/star/offers?h=" + platform::toUtf8(gameId_) +
         "&uid=" + platform::toUtf8(userId_) + "&mode=" + platform::toUtf8(modeString_) +
         "&n_offers=" + std::to_string(offersPerPage_) + "&page=" + std::to_string(currentPage_) +
         "&iphone=1&xml=1&ip=" + kFixedIp;
}

SPOfferPage SPDataSource::parsePage(const platform::Data& bytes, std::stop_token stop) {
  SPParse parse;
  parse.stop = std::move(stop);
  const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  // The reply's size is the request's cap; the markup has the caps of every other reply.
  platform::xml::XmlLimits limits;
  // The parser takes the length as an int, so a larger reply must be refused before the cast
  // below.
  limits.maxBytes = static_cast<size_t>(INT_MAX);
  if (!platform::xml::refusalBeforeParsing(text, limits).empty()) return parse.page;
  xmlSAXHandler handler{};
  handler.startElement = spStartElement;
  handler.endElement = spEndElement;
  handler.characters = spCharacters;
  handler.warning = spIgnoreMessage;
  handler.error = spIgnoreMessage;
  handler.fatalError = spIgnoreMessage;
  // No entities are resolved, no outside document is read: a plain SAX1 reader, with the
  // parser at hand to stop it.
  xmlInitParser();
  const std::unique_ptr<xmlParserCtxt, decltype(&xmlFreeParserCtxt)> parser(
      xmlCreateMemoryParserCtxt(text.data(), static_cast<int>(text.size())), &xmlFreeParserCtxt);
  if (!parser || !parser->sax) return parse.page;
  *parser->sax = handler;
  // The callbacks receive this pointer as their context, and spCutShort needs the parser itself to
  // stop it; both must be set before parsing starts.
  parser->userData = &parse;
  parse.parser = parser.get();
  xmlParseDocument(parser.get());
  // Offers read before a fault or a cut may remain in the page, so ok is what tells the caller
  // whether they can be used.
  parse.page.ok = parser->wellFormed && !parse.cut;
  return parse.page;
}

void SPDataSource::loadNextPage() {
  OMBRIX_CHECK_MAIN_THREAD();
  if (isLoading_) return;
  // currentPage_ counts from 0 and names the page to ask for next. With numPages_ at 3, pages 0, 1
  // and 2 load; then currentPage_ is 3 and a further call reports a failure without sending a
  // request.
  if (numPages_ != 0 && currentPage_ >= numPages_) {
    reportErrorToDelegate();
    return;
  }
  isLoading_ = true;
  errorLoading_ = false;
  platform::HttpRequest request;
  request.cookieJar = platform::CookieJar::kSdk;
  request.source = starPointsSource().allowance();
  // The address is fixed here, on the main thread, so a later setOfferHost affects the next page
  // and not this one.
  request.url = requestURL();
  auto arrived = platform::whileAlive(
      this, [this](std::optional<SPOfferPage> page) { pageArrived(std::move(page)); });
  ++spRunningLoaders;
  // The answer goes back to this (the main) thread's loop, kept alive by the loader.
  spLoaders().spawn(
      "StarPoints page", [arrived, loop = platform::RunLoop::current().shared_from_this(),
                          request = std::move(request)]() mutable {
        platform::HttpResult result =
            platform::HttpClient::sendSynchronous(std::move(request), spLoaders().stopToken());
        std::optional<SPOfferPage> page;
        // A transport error or a status outside 200 to 299 leaves the page absent, which
        // pageArrived handles like a malformed reply.
        if (result.ok() && result.response.status >= 200 && result.response.status < 300)
          page = parsePage(result.body, spLoaders().stopToken());
        loop->post([arrived, page = std::move(page)]() mutable { arrived(std::move(page)); });
        --spRunningLoaders;
      });
}

void SPDataSource::endLoaders() {
  spLoaders().stopAll();
}

int SPDataSource::runningLoaders() {
  return spRunningLoaders.load();
}

void SPDataSource::pageArrived(std::optional<SPOfferPage> page) {
  OMBRIX_CHECK_MAIN_THREAD();
  // Leaving before any field changes keeps currentPage_ where it was, so the next loadNextPage
  // asks for the same page again.
  if (!page || !page->ok) {
    reportErrorToDelegate();
    return;
  }
  offers_.insert(offers_.end(), std::make_move_iterator(page->offers.begin()),
                 std::make_move_iterator(page->offers.end()));
  currency_ = std::move(page->currency);
  // Each good page replaces the count, currency and problems address of the one before, even when
  // its own are absent.
  numPages_ = page->numPages;
  problemsUrl_ = std::move(page->problemsUrl);
  ++currentPage_;
  isLoading_ = false;
  hasCompletedInitialLoad_ = true;
  // Told last, when the fields are complete and isLoading_ is false, so the delegate may call
  // loadNextPage from inside this callback.
  if (delegate_) delegate_->offersFinishedLoadingFromDataSource(*this);
}

void SPDataSource::reportErrorToDelegate() {
  // The load ends whoever listens, so a later loadNextPage can try again.
  isLoading_ = false;
  // Stays set until loadNextPage starts another request; offers already loaded are kept.
  errorLoading_ = true;
  if (delegate_) delegate_->offersFailedLoadingFromDataSource(*this);
}

}  // namespace ombrix
