#pragma once
// The animation engine's views. HCEAGLView: a view whose layer is an OpenGL ES 1.1 drawing
// surface (16-bit colour and depth renderbuffers of the layer's size, rounded up to whole
// points); a presented frame becomes the image the view draws. HCAnimationView: the shape
// and pattern libraries read from a property list, the tables of named characters and
// patterns, the root sprite; it draws a frame when asked and hands touches to the characters
// under them. Scene coordinates are the view's own points, y downwards.
//
// Drawing: every texture the view's shapes hold, and every picture its image patterns draw,
// is charged to one budget of the view (HCTextureBudget), in bytes as made (four a texel or
// pixel), before it is made; one texture takes at most `bytesPerTexture`, making one picture
// at most `bytesPerPicture`. A picture is made at the size a shape draws it
// (platform::Image::decodeScaled), each side the smallest power of two not below the side
// drawn (so a picture drawn at many sizes is made again only when one passes a power of two),
// never at the file's own size when that is larger, and kept for the view's life, shared by
// every pattern naming its file; it is made again, larger, only when a shape draws it past a
// power of two of what is held. Making it is part of the frame's build time, and one that
// finds that time spent waits for a later frame with its shape. A shape whose texture would
// not fit is drawn scaled into a smaller one (each side halved at most kMaxTextureShrink-fold)
// or, past that, not at all; building a frame's textures stops once `buildSeconds` of the
// loop's clock are spent, and the shapes still without one wait for the next frame, which the
// view then draws on its own. What was drawn smaller, not drawn or left for later is logged
// once a frame.
//
// Threads: the main thread (checked at the entry points). Ownership: the tables own every
// named character and pattern; the delegate and the scene provider are not owned.
#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "halcyon/HCCharacter.h"
#include "halcyon/HCShape.h"
#include "platform/foundation/URL.h"
#include "platform/foundation/Value.h"
#include "platform/gfx/ImageHeader.h"
#include "platform/gl/GL.h"
#include "platform/net/HttpClient.h"
#include "platform/ui/View.h"

namespace ombrix {

class HCSceneProvider {
 public:
  virtual ~HCSceneProvider() = default;
  virtual void renderScene() = 0;
};

class HCEAGLView : public platform::View {
 public:
  // Null when the context or the surface cannot be made.
  static std::shared_ptr<HCEAGLView> create(const platform::Rect& frame);
  explicit HCEAGLView(const platform::Rect& frame);
  ~HCEAGLView() override;
  const char* className() const override { return "HCEAGLView"; }

  bool initializeEAGLLayer();
  bool createSurface();
  void destroySurface();
  void layoutSubviews() override;
  void setCurrentContext();
  bool isCurrentContext() const;
  void clearCurrentContext();
  void swapBuffers();
  // The exponent of the smallest power of two not below x rounded up (0 for 0 and 1).
  static uint32_t bitSizeForNumber(float x);

  const std::shared_ptr<platform::gl::Context>& context() const { return context_; }
  void setContext(std::shared_ptr<platform::gl::Context> context) { context_ = std::move(context); }
  platform::Size size() const { return size_; }
  HCSceneProvider* sceneProvider() const { return sceneProvider_; }
  void setSceneProvider(HCSceneProvider* provider) { sceneProvider_ = provider; }
  // The layer: its presented frames.
  const platform::gl::Drawable& layer() const { return layer_; }
  uint32_t framebuffer() const { return viewFramebuffer_; }

  void drawRect(platform::GraphicsContext& context, const platform::Rect& rect) override;

 private:
  platform::Size size_;
  std::shared_ptr<platform::gl::Context> context_;
  uint32_t viewRenderbuffer_ = 0, viewFramebuffer_ = 0, depthRenderbuffer_ = 0;
  HCSceneProvider* sceneProvider_ = nullptr;
  platform::gl::Drawable layer_;
};

class HCAnimationView;

// What one animation view's drawing may take: its textures and its patterns' pictures.
struct HCTextureBudget {
  uint64_t bytes = 32 * 1024 * 1024;
  uint64_t bytesPerTexture = 1024 * 1024;
  // What making one picture holds (platform::ImageHeader::bytesToDecode: the picture twice and the
  // decoder's own, so a picture of up to about 2 MiB, more than a 1 MiB texture shows), and
  // the file it is read from.
  uint64_t bytesPerPicture = 4 * 1024 * 1024;
  uint64_t pictureFileBytes = 8 * 1024 * 1024;
  // The most pixels a picture file may hold, whatever size it is drawn at: each is read once
  // to make it, so they bound the time (a 4096 x 4096 PNG took 420 ms on the shared machine,
  // a 1024 x 1024 one a sixteenth of it).
  uint64_t picturePixels = 1024 * 1024;
  double buildSeconds = 0.020;
};

class HCAnimationViewDelegate {
 public:
  virtual ~HCAnimationViewDelegate() = default;
  // A script statement to run (a frame callback or a touch callback); null: nothing.
  virtual void animationViewPerformedAction(
      HCAnimationView& view, const std::shared_ptr<const platform::String>& context) = 0;
  // A property list fetched from a web server has arrived (or failed) and the libraries are
  // what it gave.
  virtual void animationViewDidLoadProperties(HCAnimationView& /*view*/) {}
};

class HCAnimationView : public HCEAGLView, public HCSceneProvider {
 public:
  // Null when the GL surface cannot be made.
  static std::shared_ptr<HCAnimationView> create(const platform::Rect& frame);
  explicit HCAnimationView(const platform::Rect& frame);
  ~HCAnimationView() override;
  const char* className() const override { return "HCAnimationView"; }

  void reset();
  // Reads the property list (XML, binary or old-style) named by the file name appended as a
  // path component to the base URL, or in the documents folder; a list that cannot be read or
  // parsed leaves both libraries empty. A file is read at once. A list on a web server
  // (http(s), at most kMaxLibraryBytes) is fetched on this thread's run loop, never waited
  // for: the libraries change when it arrives, or fails (no byte for kListFetchTimeout
  // seconds), and the delegate hears animationViewDidLoadProperties. A new load cancels a
  // fetch under way.
  void loadPropertiesFromFile(const platform::String& fileName);
  static constexpr size_t kMaxLibraryBytes = 8 * 1024 * 1024;
  static constexpr double kListFetchTimeout = 10;
  bool isLoadingProperties() const { return listTask_ != nullptr; }
  // The address of a list on a web server: the base URL with the file name appended as a
  // path component; absent when the base URL is not http(s).
  std::optional<platform::URL> webListURL(const platform::String& fileName) const;
  // Both libraries from a property list's top-level dictionary ("patterns", "shapes"); an
  // entry that is missing or not a dictionary leaves that library empty.
  void setLibrariesWithProperties(const platform::Value& list);
  void setPatternsWithProperties(std::optional<platform::Dictionary> patterns);
  void setShapesWithProperties(std::optional<platform::Dictionary> shapes);
  platform::Value patternPropertiesWithKey(const platform::String& key) const;
  platform::Value shapePropertiesWithKey(const platform::String& key) const;
  const std::optional<platform::Dictionary>& patternLibrary() const { return patternLibrary_; }
  const std::optional<platform::Dictionary>& shapeLibrary() const { return shapeLibrary_; }

  std::shared_ptr<HCCharacter> characterInstanceWithKey(const platform::String& key) const;
  std::shared_ptr<HCCharacter> spriteInstanceWithKey(const platform::String& key, bool create);
  std::shared_ptr<HCCharacter> shapeInstanceWithKey(const platform::String& key,
                                                    const platform::String& entry, bool create);
  std::shared_ptr<HCShape> shapeInstanceWithKey(const platform::String& key,
                                                const platform::String& entry,
                                                const platform::String& overrideFill);
  HCPattern* patternInstanceWithKey(const platform::String& key, const platform::String& entry,
                                    bool create);
  size_t characterCount() const { return characters_.size(); }

  void renderScene() override;
  void layoutSubviews() override;
  void touchesBegan(const platform::TouchSet& touches, const platform::Event& event) override;
  void touchesMoved(const platform::TouchSet& touches, const platform::Event& event) override;
  void touchesEnded(const platform::TouchSet& touches, const platform::Event& event) override;
  // Each touch under a character that takes touches, grouped by that character.
  std::vector<std::pair<HCCharacter*, platform::TouchSet>> touchesForCharacters(
      const platform::TouchSet& touches, HCSprite& root);

  // Resolves a resource name like the property list's: the base URL's file path or the
  // documents folder, with the name appended.
  std::optional<std::filesystem::path> resourcePath(const platform::String& fileName) const;

  const std::shared_ptr<HCSprite>& root() const { return root_; }
  HCAnimationViewDelegate* delegate() const { return delegate_; }
  void setDelegate(HCAnimationViewDelegate* delegate) { delegate_ = delegate; }
  const std::shared_ptr<const platform::String>& renderContext() const { return renderContext_; }
  void setRenderContext(std::shared_ptr<const platform::String> statement) {
    renderContext_ = std::move(statement);
  }
  const std::optional<platform::URL>& baseURL() const { return baseURL_; }
  void setBaseURL(std::optional<platform::URL> url) { baseURL_ = std::move(url); }
  // The largest texture side shapes may use (the renderer's limit, at most 4096).
  int maximumTextureSize() const { return maxTextureSize_; }
  void setMaximumTextureSize(int side) { maxTextureSize_ = std::clamp(side, 1, 4096); }

  // How far a side may be halved to fit a texture into the budget; past it the shape is not
  // drawn.
  static constexpr int kMaxTextureShrink = 8;
  const HCTextureBudget& textureBudget() const { return textureBudget_; }
  void setTextureBudget(const HCTextureBudget& budget) { textureBudget_ = budget; }
  // The bytes the shapes' textures hold now.
  uint64_t textureBytes() const { return textureBytes_; }
  // For shapes. The sides (powers of two) of a texture to make: halved, the larger first,
  // until it fits one texture's bytes and what the budget has left, and charged. False,
  // charging nothing, when a side would shrink more than kMaxTextureShrink-fold.
  bool reserveTexture(int& width, int& height);
  void returnTexture(uint64_t bytes);
  // Counts each return of texture bytes: a shape refused at one count waits for the next.
  uint64_t textureReturns() const { return textureReturns_; }
  // Whether this frame may still build a texture (its build time is not spent), and the time
  // one build took.
  bool mayBuildTexture();
  void textureBuilt(double seconds) { frameTextures_.buildSeconds += seconds; }

  // For image patterns. A picture file's picture for a size drawn (in pixels): ready (made at
  // that size, or held at least that large, and charged to the drawing budget), refused
  // (unreadable, not a picture, or past the budget at that size: logged once a file; a
  // picture held smaller stays and is drawn stretched), or to wait for a later frame (this
  // frame's build time is spent).
  enum class PictureState { kReady, kRefused, kLater };
  PictureState preparePicture(const std::filesystem::path& file, int drawnWidth, int drawnHeight);
  // The picture held for the file; null while there is none.
  std::shared_ptr<platform::Image> picture(const std::filesystem::path& file) const;
  size_t pictureCount() const { return pictures_.size(); }

 private:
  class ListFetch;
  template <class F>
  void deliverPhase(const platform::TouchSet& touches, const platform::Event& event, F phase);
  void listFetchEnded(std::optional<platform::Data> bytes);
  void readLibraries(const std::optional<platform::Data>& bytes);

  std::optional<platform::URL> baseURL_;
  std::optional<platform::Dictionary> patternLibrary_, shapeLibrary_;
  std::map<platform::String, std::unique_ptr<HCPattern>> patterns_;
  std::map<platform::String, std::shared_ptr<HCCharacter>> characters_;
  std::shared_ptr<HCSprite> root_;
  HCAnimationViewDelegate* delegate_ = nullptr;
  std::shared_ptr<const platform::String> renderContext_;
  int maxTextureSize_ = 1024;
  HCTextureBudget textureBudget_;
  uint64_t textureBytes_ = 0;
  uint64_t textureReturns_ = 0;
  // This frame's texture work, told once the frame is drawn.
  struct FrameTextures {
    double buildSeconds = 0;
    int smaller = 0, refused = 0, deferred = 0;
  };
  FrameTextures frameTextures_;
  // The last summary logged: a frame like the one before says nothing new.
  FrameTextures loggedTextures_;
  struct Picture {
    std::shared_ptr<platform::Image> image;     // null: none made
    uint64_t bytes = 0;                         // charged for the image held
    std::optional<platform::ImageHeader> file;  // absent: not a picture that can be read
    bool refusalLogged = false;
  };
  std::map<std::filesystem::path, Picture> pictures_;
  void releasePictures();
  bool followUpFramePosted_ = false;
  std::unique_ptr<ListFetch> listFetch_;
  std::unique_ptr<platform::HttpClient> listClient_;
  std::unique_ptr<platform::HttpTask> listTask_;
};

// Makes the view's context current for the scope and restores the one current before.
class HCContextScope {
 public:
  explicit HCContextScope(HCEAGLView* view);
  ~HCContextScope();
  HCContextScope(const HCContextScope&) = delete;
  HCContextScope& operator=(const HCContextScope&) = delete;

 private:
  platform::gl::Context* previous_;
  bool switched_ = false;
};

}  // namespace ombrix
