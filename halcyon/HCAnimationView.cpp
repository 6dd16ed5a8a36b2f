/*
 * Draws a scene of sprites and shapes with OpenGL ES into a surface whose presented image the view
 * then paints. The base view owns the context and buffers; the animation view adds the root
 * sprite, the characters and patterns found by key, and the libraries read from a property list on
 * disk or on the web. renderScene() draws the tree from the root and presents it, while textures
 * and pictures are charged to one byte count, textureBytes_, and work beyond a frame's time is
 * left to a later frame. Touches take the way back, from the view to the character hit.
 */
#include "halcyon/HCAnimationView.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "halcyon/HCController.h"
#include "halcyon/HCLinkSource.h"
#include "halcyon/HCLog.h"
#include "platform/foundation/FileSystem.h"
#include "platform/foundation/LocalFolders.h"
#include "platform/foundation/PercentEscape.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/ThreadChecker.h"
#include "platform/foundation/WeakFactory.h"
#include "platform/net/HttpClient.h"
#include "platform/xml/BinaryPropertyList.h"
#include "platform/xml/OldStylePropertyList.h"
#include "platform/xml/PropertyList.h"

namespace ombrix {

using platform::Rect;
using platform::String;
using platform::Value;
namespace gl = platform::gl;

// Switches only when the view has a context that is not current yet; a null view changes nothing.
// switched_ records whether the switch worked, so the destructor undoes only a real one.
HCContextScope::HCContextScope(HCEAGLView* view) : previous_(gl::Context::current()) {
  gl::Context* mine = view ? view->context().get() : nullptr;
  if (mine && mine != previous_) switched_ = gl::Context::setCurrent(mine);
}

HCContextScope::~HCContextScope() {
  if (switched_) gl::Context::setCurrent(previous_);
}

// ---------------------------------------------------------------------------------------------
// The GL view

std::shared_ptr<HCEAGLView> HCEAGLView::create(const Rect& frame) {
  auto view = std::make_shared<HCEAGLView>(frame);
  if (!view->initializeEAGLLayer()) return nullptr;
  return view;
}

HCEAGLView::HCEAGLView(const Rect& frame) : platform::View(frame) {}

// The buffers belong to the context, so they are deleted while it still exists.
HCEAGLView::~HCEAGLView() {
  destroySurface();
  context_.reset();
}

bool HCEAGLView::initializeEAGLLayer() {
  setOpaque(true);
  context_ = gl::Context::create();
  return context_ && createSurface();
}

// Builds the colour and depth buffers and the framebuffer in the view's own context, then puts the
// caller's context back. The sides are the bounds rounded up, so 319.5 by 480 gives 320 by 480. On
// success the new framebuffer stays bound in this view's context, ready to be drawn to.
bool HCEAGLView::createSurface() {
  if (!context_) return false;
  gl::Context* previous = gl::Context::current();
  if (previous != context_.get() && !gl::Context::setCurrent(context_.get())) return false;
  auto restore = [&] {
    if (previous != context_.get()) gl::Context::setCurrent(previous);
  };
  const Rect b = bounds();
  const platform::Size newSize{std::ceil(b.size.width), std::ceil(b.size.height)};
  const gl::FramebufferFunctions& f = gl::oes();
  GLint oldRenderbuffer = 0;
  glGetIntegerv(GL_RENDERBUFFER_BINDING_OES, &oldRenderbuffer);
  GLuint colour = 0;
  f.genRenderbuffers(1, &colour);
  f.bindRenderbuffer(GL_RENDERBUFFER_OES, colour);
  // The colour buffer takes its storage from the layer, so the layer must have its size first.
  layer_.setSize(int(newSize.width), int(newSize.height));
  if (!context_->renderbufferStorageFromDrawable(layer_)) {
    // No member has been set yet; deleting the new buffer and putting the binding and context back
    // undoes what was done so far.
    f.deleteRenderbuffers(1, &colour);
    f.bindRenderbuffer(GL_RENDERBUFFER_OES, GLuint(oldRenderbuffer));
    restore();
    return false;
  }
  viewRenderbuffer_ = colour;
  f.genFramebuffers(1, &viewFramebuffer_);
  f.bindFramebuffer(GL_FRAMEBUFFER_OES, viewFramebuffer_);
  f.framebufferRenderbuffer(GL_FRAMEBUFFER_OES, GL_COLOR_ATTACHMENT0_OES, GL_RENDERBUFFER_OES,
                            viewRenderbuffer_);
  f.genRenderbuffers(1, &depthRenderbuffer_);
  f.bindRenderbuffer(GL_RENDERBUFFER_OES, depthRenderbuffer_);
  f.renderbufferStorage(GL_RENDERBUFFER_OES, GL_DEPTH_COMPONENT16_OES, GLsizei(newSize.width),
                        GLsizei(newSize.height));
  f.framebufferRenderbuffer(GL_FRAMEBUFFER_OES, GL_DEPTH_ATTACHMENT_OES, GL_RENDERBUFFER_OES,
                            depthRenderbuffer_);
  size_ = newSize;
  glViewport(0, 0, GLsizei(newSize.width), GLsizei(newSize.height));
  glScissor(0, 0, GLsizei(newSize.width), GLsizei(newSize.height));
  restore();
  return true;
}

void HCEAGLView::destroySurface() {
  if (!context_) return;
  HCContextScope scope(this);
  const gl::FramebufferFunctions& f = gl::oes();
  // The framebuffer functions come from an extension and their pointers may be null.
  if (!f.deleteRenderbuffers) return;
  if (depthRenderbuffer_) f.deleteRenderbuffers(1, &depthRenderbuffer_);
  if (viewRenderbuffer_) f.deleteRenderbuffers(1, &viewRenderbuffer_);
  if (viewFramebuffer_) f.deleteFramebuffers(1, &viewFramebuffer_);
  // Zeroed so that another call, such as the destructor's, does not delete the same names twice.
  depthRenderbuffer_ = viewRenderbuffer_ = viewFramebuffer_ = 0;
}

void HCEAGLView::layoutSubviews() {
  const Rect b = bounds();
  // Rounded sizes are compared, so a change from 319.2 to 319.8, both 320, does not rebuild the
  // buffers.
  if (std::ceil(b.size.width) == size_.width && std::ceil(b.size.height) == size_.height) return;
  destroySurface();
  createSurface();
  HCContextScope scope(this);
  const gl::FramebufferFunctions& f = gl::oes();
  if (f.bindFramebuffer) {
    f.bindFramebuffer(GL_FRAMEBUFFER_OES, viewFramebuffer_);
    f.bindRenderbuffer(GL_RENDERBUFFER_OES, viewRenderbuffer_);
    f.bindRenderbuffer(GL_RENDERBUFFER_OES, depthRenderbuffer_);
  }
  if (sceneProvider_) sceneProvider_->renderScene();
}

void HCEAGLView::setCurrentContext() {
  if (!gl::Context::setCurrent(context_.get()))
    HCLog("Failed to set current context %p in %s\n", static_cast<const void*>(context_.get()),
          "-[HCEAGLView setCurrentContext]");
}

bool HCEAGLView::isCurrentContext() const {
  return context_ && gl::Context::current() == context_.get();
}

void HCEAGLView::clearCurrentContext() {
  if (!gl::Context::setCurrent(nullptr))
    HCLog("Failed to clear current context in %s\n", "-[HCEAGLView clearCurrentContext]");
}

void HCEAGLView::swapBuffers() {
  if (!context_) return;
  HCContextScope scope(this);
  // Presenting shows the renderbuffer that is bound, and createSurface() leaves the depth buffer
  // bound, so the colour buffer is bound here first.
  if (gl::oes().bindRenderbuffer)
    gl::oes().bindRenderbuffer(GL_RENDERBUFFER_OES, viewRenderbuffer_);
  context_->presentRenderbuffer(layer_);
  // Presenting alone does not put the image on the screen: drawRect() paints it in the next
  // display pass.
  setNeedsDisplay();
}

// Gives the exponent of the smallest power of two not below x: 4 gives 2, while 4.2 is rounded up
// to 5 and gives 3. The highest set bit decides, plus one when a lower bit is set too. Zero,
// negative numbers and NaN give 0; infinity and numbers too large for 32 bits give 32.
uint32_t HCEAGLView::bitSizeForNumber(float x) {
  const double up = std::ceil(double(x));
  // NaN and numbers out of range are sorted out before the conversion, which is undefined for
  // them.
  const uint32_t n = up <= 0 || !std::isfinite(up) ? (up > 0 ? 0xFFFFFFFFu : 0)
                     : up >= 4294967295.0          ? 0xFFFFFFFFu
                                                   : uint32_t(up);
  for (int k = 31; k >= 0; --k) {
    if (n & (1u << k)) return (n & ((1u << k) - 1)) ? uint32_t(k + 1) : uint32_t(k);
  }
  return 0;
}

void HCEAGLView::drawRect(platform::GraphicsContext& context, const Rect& /*rect*/) {
  if (const auto& image = layer_.presentedImage())
    context.drawImage(Rect(0, 0, size_.width, size_.height), *image);
}

// ---------------------------------------------------------------------------------------------
// The animation view

std::shared_ptr<HCAnimationView> HCAnimationView::create(const Rect& frame) {
  auto view = std::make_shared<HCAnimationView>(frame);
  if (!view->initializeEAGLLayer()) return nullptr;
  view->setSceneProvider(view.get());
  {
    HCContextScope scope(view.get());
    GLint largest = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &largest);
    // The limit belongs to the context, so it is asked with this view's own current. A query that
    // writes nothing leaves 0, which becomes 1.
    view->maxTextureSize_ = std::clamp(int(largest), 1, 4096);
  }
  view->reset();
  return view;
}

HCAnimationView::HCAnimationView(const Rect& frame) : HCEAGLView(frame) {}

HCAnimationView::~HCAnimationView() {
  // Shapes free their textures with this view's context, which the base still holds.
  root_.reset();
  characters_.clear();
  patterns_.clear();
  releasePictures();
}

void HCAnimationView::releasePictures() {
  // An entry without an image has 0 bytes and is passed over, since returnTexture() would count it
  // as a return.
  for (const auto& [file, held] : pictures_)
    if (held.bytes) returnTexture(held.bytes);
  pictures_.clear();
}

// Leaves an empty scene: the old characters, patterns, pictures and libraries go first, then a
// root sprite as large as the bounds is made. The root is also entered under "root", so a lookup
// by that key finds it like any other character.
void HCAnimationView::reset() {
  setBackgroundColor(std::nullopt);
  root_.reset();
  characters_.clear();
  patterns_.clear();
  releasePictures();
  patternLibrary_.reset();
  shapeLibrary_.reset();
  root_ = std::make_shared<HCSprite>(bounds(), u"root");
  root_->setAnimationView(this);
  characters_[u"root"] = root_;
}

// The base address decides the folder: none means Halcyon's own, a local-folder address is
// resolved to a file, a file address has the name appended to its decoded path, and another scheme
// gives no path. Before resolving, "%", "#" and "?" in the name are escaped, so "a#1.png" is not
// cut at the "#".
std::optional<std::filesystem::path> HCAnimationView::resourcePath(const String& fileName) const {
  std::optional<std::filesystem::path> path;
  if (!baseURL_) {
    path = HCController::localFileBasePath() / platform::toUtf8(fileName);
  } else if (baseURL_->scheme() == platform::LocalFolders::kScheme) {
    // Pages name Halcyon's files by the local-folder scheme; a plain path under a file
    // address is still read as before.
    const std::optional<platform::URL> file = platform::URL::resolve(
        platform::fromUtf8(platform::percentEscape(fileName, "%#?")), *baseURL_);
    if (file) path = platform::LocalFolders::fileAt(*file);
  } else if (baseURL_->scheme() == u"file") {
    path = std::filesystem::path(platform::percentDecode(baseURL_->path())) /
           platform::toUtf8(fileName);
  }
  // Whatever the page's base names, only Halcyon's own files are read.
  if (path && !platform::isInsideFolder(*path, HCController::localFileBasePath())) {
    HCLogOutside("Refusing the file '%@': it is not in Halcyon's folder.", HCLogShort(fileName));
    return std::nullopt;
  }
  return path;
}

// Collects one list fetch's body; ends the fetch with the body of a 200 answer, or none.
class HCAnimationView::ListFetch final : public platform::HttpTaskDelegate {
 public:
  explicit ListFetch(HCAnimationView& view) : view_(view) {}

 private:
  void httpTaskDidReceiveData(platform::HttpTask&, std::span<const uint8_t> bytes) override {
    body_.insert(body_.end(), bytes.begin(), bytes.end());
  }
  void httpTaskDidFinish(platform::HttpTask& task) override {
    if (task.response().status == 200) {
      view_.listFetchEnded(std::move(body_));
    } else {
      view_.listFetchEnded(std::nullopt);
    }
  }
  void httpTaskDidFail(platform::HttpTask&, const platform::HttpError& error) override {
    HCLog("The animation list could not be fetched: %s", error.message.c_str());
    view_.listFetchEnded(std::nullopt);
  }

  HCAnimationView& view_;
  platform::Data body_;
};

std::optional<platform::URL> HCAnimationView::webListURL(const String& fileName) const {
  if (!baseURL_ || (baseURL_->scheme() != u"http" && baseURL_->scheme() != u"https"))
    return std::nullopt;
  // Appended to the base's path as a component, never resolved against it: a base without a
  // closing "/" names a folder too.
  String address = baseURL_->absoluteString();
  // The query and fragment are cut so that the name lands in the path: "/ads?x=1" with
  // "list.plist" becomes "/ads/list.plist". A mark that is absent gives npos, the largest value,
  // so min() picks whichever comes first of those present.
  if (const size_t end = std::min(address.find(u'?'), address.find(u'#')); end != String::npos)
    address.erase(end);
  if (address.empty() || address.back() != u'/') address += u'/';
  address += platform::fromUtf8(platform::percentEscape(fileName, "?#"));
  return platform::URL::parse(address);
}

// The list is read where the base address says: a file, read at once, or a page of a web
// server, fetched without holding the main thread (a silent server would hold it for the
// whole time-out); in XML, binary or old-style form.
void HCAnimationView::loadPropertiesFromFile(const String& fileName) {
  OMBRIX_CHECK_MAIN_THREAD();
  // A new load drops a fetch still under way, whose late answer would otherwise overwrite the
  // newer libraries. The task goes before the fetch object, because it reports to it.
  listTask_.reset();
  listFetch_.reset();
  if (baseURL_ && (baseURL_->scheme() == u"http" || baseURL_->scheme() == u"https")) {
    std::optional<platform::URL> address = webListURL(fileName);
    // An address that cannot be formed empties both libraries instead of leaving those of an
    // earlier list.
    if (!address) {
      setLibrariesWithProperties(Value());
      return;
    }
    platform::HttpRequest request;
    request.cookieJar = platform::CookieJar::kSdk;
    request.source = halcyonSource().allowance();
    request.url = platform::toUtf8(address->absoluteString());
    request.maxBodyBytes = kMaxLibraryBytes;
    request.timeout = kListFetchTimeout;
    if (!listClient_)
      listClient_ = std::make_unique<platform::HttpClient>(platform::RunLoop::current());
    listFetch_ = std::make_unique<ListFetch>(*this);
    listTask_ = listClient_->start(std::move(request), *listFetch_);
    return;
  }
  std::optional<platform::Data> bytes;
  if (auto path = resourcePath(fileName)) bytes = platform::readFileContents(*path);
  // A file's libraries are in place when this call returns; the delegate is told only of a web
  // fetch, in listFetchEnded().
  readLibraries(bytes);
}

// Ends a web fetch, good or failed; the delegate is told either way. Moving both pointers out
// first leaves the members null, so a delegate that starts another load from its callback does not
// destroy the task and fetch still on the call stack.
void HCAnimationView::listFetchEnded(std::optional<platform::Data> bytes) {
  // The fetch's objects go after this call has returned into them.
  platform::RunLoop::current().post(
      [task = std::shared_ptr<platform::HttpTask>(std::move(listTask_)),
       fetch = std::shared_ptr<ListFetch>(std::move(listFetch_))]() mutable {
        task.reset();
        fetch.reset();
      });
  readLibraries(bytes);
  if (delegate_) delegate_->animationViewDidLoadProperties(*this);
}

void HCAnimationView::readLibraries(const std::optional<platform::Data>& bytes) {
  std::optional<Value> list;
  if (bytes) {
    list = platform::xml::isBinaryPropertyList(*bytes)
               ? platform::xml::readBinaryPropertyList(*bytes)
               : platform::xml::readAnyPropertyList(*bytes);
  }
  setLibrariesWithProperties(list ? *list : Value());
}

void HCAnimationView::setLibrariesWithProperties(const Value& list) {
  // A missing entry, or one that is not a dictionary, empties only its own library: a list with
  // "shapes" alone loads the shapes and clears the patterns. An empty Value clears both.
  auto libraryOf = [&](const char16_t* key) -> std::optional<platform::Dictionary> {
    if (!list.isDictionary()) return std::nullopt;
    const Value& entry = list[Value(key)];
    if (!entry.isDictionary()) return std::nullopt;
    return entry.dictionary();
  };
  setPatternsWithProperties(libraryOf(u"patterns"));
  setShapesWithProperties(libraryOf(u"shapes"));
}

void HCAnimationView::setPatternsWithProperties(std::optional<platform::Dictionary> patterns) {
  patternLibrary_ = std::move(patterns);
}

void HCAnimationView::setShapesWithProperties(std::optional<platform::Dictionary> shapes) {
  shapeLibrary_ = std::move(shapes);
}

Value HCAnimationView::patternPropertiesWithKey(const String& key) const {
  return patternLibrary_ ? patternLibrary_->get(Value(key)) : Value();
}

Value HCAnimationView::shapePropertiesWithKey(const String& key) const {
  return shapeLibrary_ ? shapeLibrary_->get(Value(key)) : Value();
}

std::shared_ptr<HCCharacter> HCAnimationView::characterInstanceWithKey(const String& key) const {
  const auto it = characters_.find(key);
  return it == characters_.end() ? nullptr : it->second;
}

// Sprites and shapes share one map of keys. When a shape holds the key, create replaces it there
// with a new 1 by 1 sprite; without create the shape itself comes back, so the caller must check
// asSprite() as well as null.
std::shared_ptr<HCCharacter> HCAnimationView::spriteInstanceWithKey(const String& key,
                                                                    bool create) {
  auto existing = characterInstanceWithKey(key);
  if (existing && existing->asSprite()) return existing;
  if (!create) return existing;
  auto sprite = std::make_shared<HCSprite>(Rect(0, 0, 1, 1), key);
  sprite->setAnimationView(this);
  characters_[key] = sprite;
  return sprite;
}

// Follows the same rule as the sprite lookup. A shape already under the key is returned as it is,
// even if it was made from another entry.
std::shared_ptr<HCCharacter> HCAnimationView::shapeInstanceWithKey(const String& key,
                                                                   const String& entry,
                                                                   bool create) {
  auto existing = characterInstanceWithKey(key);
  if (existing && existing->asShape()) return existing;
  if (!create) return existing;
  auto shape = std::make_shared<HCShape>(entry, key, this);
  characters_[key] = shape;
  return shape;
}

// Makes a new shape on each call, since one found under the key might lack the fill asked for. The
// old character leaves the map but lives on while something else holds it.
std::shared_ptr<HCShape> HCAnimationView::shapeInstanceWithKey(const String& key,
                                                               const String& entry,
                                                               const String& overrideFill) {
  auto shape = std::make_shared<HCShape>(entry, key, this, overrideFill);
  characters_[key] = shape;
  return shape;
}

// Patterns have a map of their own, so a pattern and a character may use the same key. The pointer
// returned is not owned by the caller and ends when reset() or the view's destruction clears the
// map.
HCPattern* HCAnimationView::patternInstanceWithKey(const String& key, const String& entry,
                                                   bool create) {
  const auto it = patterns_.find(key);
  if (it != patterns_.end()) return it->second.get();
  if (!create) return nullptr;
  auto pattern = std::make_unique<HCPattern>(entry, key, this);
  HCPattern* raw = pattern.get();
  patterns_[key] = std::move(pattern);
  return raw;
}

// Finds a size that fits the budget by halving the longer side, then charges it to textureBytes_;
// the caller owes the same bytes to returnTexture() later. With 200000 bytes left, 512 by 256
// (524288 bytes) goes to 256 by 256 (262144) and then to 128 by 256 (131072), if kMaxTextureShrink
// allows a quarter of the width.
bool HCAnimationView::reserveTexture(int& width, int& height) {
  // min() keeps the unsigned subtraction from wrapping when more is held than the budget allows: a
  // budget of 100 with 120 held leaves 0.
  const uint64_t left = textureBudget_.bytes - std::min(textureBudget_.bytes, textureBytes_);
  const uint64_t most = std::min(textureBudget_.bytesPerTexture, left);
  const int wantedWidth = std::max(width, 1), wantedHeight = std::max(height, 1);
  uint64_t w = uint64_t(wantedWidth), h = uint64_t(wantedHeight);
  while (w * h * 4 > most && (w > 1 || h > 1)) {
    if (w >= h) {
      w /= 2;
    } else {
      h /= 2;
    }
  }
  // Refused when even one pixel does not fit, or when a side would shrink by more than
  // kMaxTextureShrink. The caller's width and height then stay as they were and nothing is
  // charged.
  if (w * h * 4 > most || uint64_t(wantedWidth) > w * kMaxTextureShrink ||
      uint64_t(wantedHeight) > h * kMaxTextureShrink) {
    ++frameTextures_.refused;
    return false;
  }
  if (w < uint64_t(wantedWidth) || h < uint64_t(wantedHeight)) ++frameTextures_.smaller;
  width = int(w);
  height = int(h);
  textureBytes_ += w * h * 4;
  return true;
}

void HCAnimationView::returnTexture(uint64_t bytes) {
  // Stops at 0 instead of wrapping to a huge count, which would block further textures.
  textureBytes_ -= std::min(textureBytes_, bytes);
  ++textureReturns_;
}

namespace {

// Gives 8 for both 5 and 8, and 1 for 0. The second test stops at 2^30, since one more shift would
// overflow an int.
int hcPowerOfTwoNotBelow(int side) {
  int p = 1;
  while (p < side && p < (1 << 30)) p <<= 1;
  return p;
}

// The size a picture is made at for a size drawn: each side the smallest power of two not
// below the side drawn (at least 1), at most the picture's own side.
std::pair<int, int> hcPictureSizeFor(const platform::ImageHeader& header, int drawnWidth,
                                     int drawnHeight) {
  // A picture 300 wide is made 128 wide when drawn at 100, and 300, not 512, when drawn at 280. A
  // drawn size that grows a little mostly stays within the same step, so the picture need not be
  // decoded again.
  return {std::min(header.width, hcPowerOfTwoNotBelow(std::max(drawnWidth, 1))),
          std::min(header.height, hcPowerOfTwoNotBelow(std::max(drawnHeight, 1)))};
}

uint64_t hcPictureBytes(int width, int height) {
  // The sides are widened before they are multiplied: 65536 by 65536 would overflow an int.
  return uint64_t(width) * uint64_t(height) * 4;
}

}  // namespace

// Sees to it that a picture large enough for the size drawn is held, for picture() to hand out.
// The tests run from cheap to costly: what is held, the frame's time, the budget, the file's size,
// its header, and only then the decoding. kLater means that this frame's time is spent; after
// kRefused a smaller picture made earlier may still be held and drawn.
HCAnimationView::PictureState HCAnimationView::preparePicture(const std::filesystem::path& named,
                                                              int drawnWidth, int drawnHeight) {
  // One file by any of its spellings ("a.png", "./a.png") is one picture.
  const std::filesystem::path file = named.lexically_normal();
  Picture* held = nullptr;
  if (const auto it = pictures_.find(file); it != pictures_.end()) {
    held = &it->second;
    // An entry without a header was refused before and stays so until releasePictures() clears it,
    // without another read of the file. A refusal over the budget keeps the header, so it is
    // weighed again when there is more room or the size drawn is smaller.
    if (!held->file) return PictureState::kRefused;
    const auto [w, h] = hcPictureSizeFor(*held->file, drawnWidth, drawnHeight);
    if (held->image && w <= held->image->pixelWidth() && h <= held->image->pixelHeight())
      return PictureState::kReady;
  }
  // Comes after the test for a held picture, so one that is ready is still drawn in a frame whose
  // time is spent.
  if (!mayBuildTexture()) return PictureState::kLater;
  const auto refuse = [&](const char* why) {
    // Creates the entry when there is none, which is how the refusal is remembered; the flag in it
    // limits the log to one line for each picture.
    Picture& picture = pictures_[file];
    if (!picture.refusalLogged)
      HCLog("The picture '%@' is not drawn%s: %s.", HCLogShort(platform::stringFromPath(file)),
            picture.image ? " larger" : "", why);
    picture.refusalLogged = true;
    return PictureState::kRefused;
  };
  // Any smaller picture held is still charged here, because both are in memory while the larger
  // one is decoded.
  const uint64_t left = textureBudget_.bytes - std::min(textureBudget_.bytes, textureBytes_);
  // What making it again would hold is known before the file is read again.
  const auto fits = [&](const platform::ImageHeader& header, int width, int height) {
    return header.bytesToDecode(width, height) <= std::min(textureBudget_.bytesPerPicture, left);
  };
  const auto sizeToMake = [&](const platform::ImageHeader& header) {
    auto [width, height] = hcPictureSizeFor(header, drawnWidth, drawnHeight);
    // With 256 by 64 held and 128 by 128 needed, 256 by 128 is made. Otherwise a wide and a tall
    // drawing of one file would keep replacing each other's picture.
    if (held && held->image) {
      width = std::max(width, held->image->pixelWidth());
      height = std::max(height, held->image->pixelHeight());
    }
    return std::pair{width, height};
  };
  const char* const tooLarge = "it would pass the drawing budget at the size drawn";
  if (held && held->file) {
    const auto [width, height] = sizeToMake(*held->file);
    if (!fits(*held->file, width, height)) return refuse(tooLarge);
  }
  // The file is weighed before it is read, and the picture before it is made.
  std::error_code error;
  const uintmax_t fileBytes = std::filesystem::file_size(file, error);
  if (error) return refuse("it cannot be read");
  if (fileBytes > textureBudget_.pictureFileBytes) return refuse("its file is too large");
  const std::optional<platform::Data> bytes = platform::readFileContents(file);
  if (!bytes) return refuse("it cannot be read");
  const std::optional<platform::ImageHeader> header = platform::ImageHeader::read(*bytes);
  if (!header) return refuse("it is not a picture");
  Picture& picture = pictures_[file];
  if (!header->withinLimits() ||
      uint64_t(header->width) * uint64_t(header->height) > textureBudget_.picturePixels) {
    picture.file.reset();
    return refuse("it has too many pixels to read");
  }
  // The size and cost were weighed by the earlier header. A file that no longer matches loses its
  // header, which bars it from further reads.
  if (picture.file &&
      (picture.file->width != header->width || picture.file->height != header->height ||
       picture.file->streams() != header->streams())) {
    picture.file.reset();
    return refuse("its file has changed");
  }
  picture.file = header;
  held = &picture;
  // Made no smaller than what is held, each side the drawn side's power of two.
  const auto [width, height] = sizeToMake(*header);
  if (!fits(*header, width, height)) return refuse(tooLarge);
  const uint64_t making = header->bytesToDecode(width, height);
  // The decoder's working bytes are charged only while it runs. They are taken off by plain
  // subtraction, since returnTexture() would also count a texture as returned.
  textureBytes_ += making;
  std::shared_ptr<platform::Image> image = platform::Image::decodeScaled(*bytes, width, height);
  textureBytes_ -= making;
  // The size must match exactly, because the bytes charged below are worked out from width and
  // height and not from the image.
  if (!image || image->pixelWidth() != width || image->pixelHeight() != height) {
    picture.file.reset();
    return refuse("it cannot be decoded");
  }
  // The picture made replaces the smaller one held, and only its own bytes stay charged.
  if (picture.bytes) returnTexture(picture.bytes);
  picture.image = std::move(image);
  picture.bytes = hcPictureBytes(width, height);
  textureBytes_ += picture.bytes;
  return PictureState::kReady;
}

std::shared_ptr<platform::Image> HCAnimationView::picture(const std::filesystem::path& file) const {
  // preparePicture() stores under the normal form of the path, so "./a.png" must be normalized
  // here too or it would not be found.
  const auto it = pictures_.find(file.lexically_normal());
  return it == pictures_.end() ? nullptr : it->second.image;
}

// The time is tested before a build and not during it, so one build may pass the limit. Each "no"
// is counted as deferred, and that count makes renderScene() post another frame.
bool HCAnimationView::mayBuildTexture() {
  if (frameTextures_.buildSeconds < textureBudget_.buildSeconds) return true;
  ++frameTextures_.deferred;
  return false;
}

// Draws one frame in the view's own context: it sets the GL state afresh, walks the tree from the
// root, presents the result, and then deals with the log, the follow-up frame and the delegate. If
// the context cannot be made current, nothing is drawn and the delegate is not called.
void HCAnimationView::renderScene() {
  OMBRIX_CHECK_MAIN_THREAD();
  gl::Context* previous = gl::Context::current();
  setCurrentContext();
  if (!isCurrentContext()) return;
  frameTextures_ = {};
  HCLogNewTurn();
  const Rect b = bounds();
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  glOrthof(0, b.size.width, 0, b.size.height, -100, 100);
  glMatrixMode(GL_MODELVIEW);
  glEnable(GL_BLEND);
  glEnable(GL_COLOR_MATERIAL);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  glDisable(GL_CULL_FACE);
  glLoadIdentity();
  // GL counts y upwards and the scene counts it downwards: the flip and shift send y to height -
  // y, so in a view 100 high a point at 30 lands at 70.
  glTranslatef(0, b.size.height, 0);
  glScalef(1, -1, 1);
  glClearColor(0, 0, 0, 1);
  glClearDepthf(0);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  // The frame may run callbacks that drop the root: keep it for the frame.
  std::shared_ptr<HCSprite> root = root_;
  HCCharacter::beginFrame();
  if (root) root->transformAndRender();
  swapBuffers();
  const FrameTextures textures = frameTextures_;
  // A scene that stays over its budget with the same counts is logged once and not for each frame.
  const bool sameAsLogged = textures.smaller == loggedTextures_.smaller &&
                            textures.refused == loggedTextures_.refused &&
                            textures.deferred == loggedTextures_.deferred;
  if ((textures.smaller || textures.refused || textures.deferred) && !sameAsLogged) {
    loggedTextures_ = textures;
    HCLog(
        "This frame's textures passed their budget (%llu of %llu bytes held): %d shapes drawn "
        "smaller, %d not drawn, %d left for the next frame.",
        static_cast<unsigned long long>(textureBytes_),
        static_cast<unsigned long long>(textureBudget_.bytes), textures.smaller, textures.refused,
        textures.deferred);
  }
  // Shapes left without a texture are drawn by a frame of the view's own on a later turn, so
  // a scene shown once still comes whole.
  if (textures.deferred && !followUpFramePosted_) {
    followUpFramePosted_ = true;
    platform::RunLoop::current().post(platform::whileAlive(this, [this] {
      // Cleared before drawing, so that this frame can post another if it too leaves shapes over.
      // While it is set, further frames do not pile up more posts.
      followUpFramePosted_ = false;
      renderScene();
    }));
  }
  if (delegate_) {
    // The local pointer keeps the context string alive if the delegate sets another one during the
    // call.
    std::shared_ptr<const String> callback = renderContext_;
    delegate_->animationViewPerformedAction(*this, callback);
  }
  // Put back only after the delegate has run, so GL calls it makes still go to this view's
  // context.
  gl::Context::setCurrent(previous);
}

// Replaces the base's layout step without calling it: a layout pass draws a frame, and the surface
// stays as createSurface() made it.
void HCAnimationView::layoutSubviews() {
  renderScene();
}

// Groups touches by the character they hit, in the order of first hits: touches on A, B and A give
// A with two and B with one. A touch that hits nothing, or a character that takes no interaction,
// is left out.
std::vector<std::pair<HCCharacter*, platform::TouchSet>> HCAnimationView::touchesForCharacters(
    const platform::TouchSet& touches, HCSprite& root) {
  std::vector<std::pair<HCCharacter*, platform::TouchSet>> grouped;
  for (const auto& touch : touches) {
    HCCharacter* hit = root.hitTest(touch->locationInView(this));
    if (!hit || !hit->userInteractionEnabled()) continue;
    auto it =
        std::find_if(grouped.begin(), grouped.end(), [&](const auto& g) { return g.first == hit; });
    if (it == grouped.end()) {
      grouped.push_back({hit, {}});
      grouped.back().second.reserve(touches.size());
      it = grouped.end() - 1;
    }
    it->second.push_back(touch);
  }
  return grouped;
}

// Finishes the hit testing before the first callback, so a callback that moves or removes
// characters does not change who gets the remaining touches. keep[i] belongs to grouped[i], which
// is why both are filled in the same order.
template <class F>
void HCAnimationView::deliverPhase(const platform::TouchSet& touches, const platform::Event& event,
                                   F phase) {
  if (!root_) return;
  std::shared_ptr<HCSprite> root = root_;
  auto grouped = touchesForCharacters(touches, *root);
  // Keep the characters alive while their callbacks run.
  std::vector<std::shared_ptr<HCCharacter>> keep;
  for (auto& [character, set] : grouped) keep.push_back(character->shared_from_this());
  for (size_t i = 0; i < grouped.size(); ++i) phase(*keep[i], grouped[i].second, event);
}

void HCAnimationView::touchesBegan(const platform::TouchSet& touches,
                                   const platform::Event& event) {
  deliverPhase(touches, event,
               [](HCCharacter& c, const platform::TouchSet& t, const platform::Event& e) {
                 c.touchesBegan(t, e);
               });
}

// Each phase is hit-tested anew, so a moving touch goes to the character now under it, which may
// not be the one that saw it begin.
void HCAnimationView::touchesMoved(const platform::TouchSet& touches,
                                   const platform::Event& event) {
  deliverPhase(touches, event,
               [](HCCharacter& c, const platform::TouchSet& t, const platform::Event& e) {
                 c.touchesMoved(t, e);
               });
}

void HCAnimationView::touchesEnded(const platform::TouchSet& touches,
                                   const platform::Event& event) {
  deliverPhase(touches, event,
               [](HCCharacter& c, const platform::TouchSet& t, const platform::Event& e) {
                 c.touchesEnded(t, e);
               });
}

}  // namespace ombrix
