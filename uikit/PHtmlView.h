#pragma once
// A vertically scrolling view that lays out a PHtmlElement tree as native views: text as
// labels that wrap at word boundaries, links, images and image links, rules, line breaks,
// bold, italic and coloured text, and simple forms (text fields and areas, buttons, check
// boxes, radio buttons). A small flow layout for server-made forms and notices, one
// left-to-right row at a time; its owner supplies the tree, loads remote images and handles
// links and buttons through the delegate.
//
// Layout (refreshView): a cursor moves left to right from (0, 0); a view that ends past the
// right edge starts a new row; rows are bottom-aligned on their tallest view. Every view the
// pass makes gets the next tag (1, 2, ...). Text fields and text views survive a pass with
// what the user typed and are reused by the next one; all other views are made anew.
//
// Bad trees are bounded: a pass makes at most kMaxLayoutViews views and descends at most
// kMaxLayoutDepth levels (WARN once for each), a text piece is found by a search over its
// measured widths rather than character by character, and a row start always takes at least
// one character, so a character wider than the view cannot stall the layout.
//
// Main thread only. The view is the delegate of the text inputs it makes and lets go of them
// when it goes.
#include <cstdint>
#include <functional>
#include <memory>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "platform/foundation/Data.h"
#include "platform/foundation/String.h"
#include "platform/foundation/WeakFactory.h"
#include "platform/gfx/Color.h"
#include "platform/gfx/Font.h"
#include "platform/gfx/Image.h"
#include "platform/ui/Button.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/TextField.h"
#include "platform/ui/TextView.h"
#include "uikit/PHtmlControls.h"
#include "uikit/PHtmlElement.h"

namespace ombrix {

class PUrl;

// The owner of a PHtmlView.
class PElementViewDelegate {
 public:
  virtual ~PElementViewDelegate() = default;
  // A link (a PLinkView or PImageLinkView) inside the a element was tapped.
  virtual void linkTouched(platform::View& linkView, PHtmlElement& releatedElement) = 0;
  // A submit or reset button of the input element was tapped.
  virtual void buttonTouched(platform::Button& button, PHtmlElement& relatedElement) = 0;
  // A request for a remote image: the view reads its fullURL and data, and gives it the bytes
  // in updateImageData. Null: the image stays a placeholder.
  virtual std::shared_ptr<PUrl> newImageFromUrl(const platform::String& url) = 0;
};

// The longest piece of `text` from `start` (UTF-16 units) whose width in `font` stays within
// `widthLimit`: the rest of the text when it fits; else cut after the last character before
// the overflowing one that is not an ASCII letter or digit (an overflowing separator itself
// is left out); else, for a word longer than the row, empty when `fullWidth` is false (the
// word moves to the next row) and otherwise cut before the overflowing character, with at
// least one character taken. Never cuts inside a surrogate pair.
platform::String newMaxSubLabelText(platform::StringView text, const platform::Font& font,
                                    float widthLimit, size_t start, bool fullWidth);

// A colour attribute's text: none below 7 characters; otherwise characters 2 to 7, lower-cased,
// as three two-digit hexadecimal numbers (any other character counts 0), alpha 1.
std::optional<platform::Color> htmlColorFromText(const platform::Value& text);

class PHtmlView : public platform::ScrollView,
                  public platform::TextFieldDelegate,
                  public platform::TextViewDelegate {
 public:
  // Keeps the tree; lays nothing out yet.
  PHtmlView(PHtmlElementPtr element, const platform::Rect& frame);
  ~PHtmlView() override;
  const char* className() const override { return "PHtmlView"; }

  // Not owned: the owner clears it before it goes.
  PElementViewDelegate* htmlViewDelegate() const { return delegate_; }
  void setHtmlViewDelegate(PElementViewDelegate* delegate) { delegate_ = delegate; }
  const PHtmlElementPtr& element() const { return element_; }
  void setElement(PHtmlElementPtr element) { element_ = std::move(element); }
  // The tag the next view gets; 1 .. tagCount - 1 are the views of the last pass.
  int32_t tagCount() const { return tagCount_; }
  // How far the view is shifted up for the keyboard.
  int32_t offset() const { return offset_; }
  const std::vector<std::shared_ptr<PUrl>>& imageRequests() const { return imageRequests_; }

  // Where fields named "myname", "callphone3" and "callphone4" take their first text: the
  // signed-in user's display name and phone number. The default asks the application.
  struct UserFields {
    platform::String displayName;
    platform::String phone;
  };
  void setUserFieldsSource(std::function<UserFields()> source) { userFields_ = std::move(source); }

  // Lays the tree out again.
  void refreshView();
  // Hands the bytes to every image request of that URL; refreshes when one matched.
  void updateImageData(const platform::Data& bytes, const platform::String& url);
  // A link view or image link view was tapped: highlights the link labels of its node and
  // tells the delegate when the node lies in an a element.
  void linkTouched(platform::View& view);
  void buttonTouched(platform::Button& button);
  // Deselects the other radio buttons of the sender's group among this pass's views.
  void updateRadioButtonStates(PRadioButtonView& sender);

  // Text inputs: read-only elements refuse editing; editing shifts the view above the
  // keyboard and back; the return key ends editing.
  bool textFieldShouldBeginEditing(platform::TextField& field) override;
  void textFieldDidBeginEditing(platform::TextField& field) override;
  void textFieldDidEndEditing(platform::TextField& field) override;
  bool textFieldShouldReturn(platform::TextField& field) override;
  bool textViewShouldBeginEditing(platform::TextView& view) override;
  void textViewDidBeginEditing(platform::TextView& view) override;
  void textViewDidEndEditing(platform::TextView& view) override;

  // A tap that hits none of the text inputs makes them all give up the keyboard.
  void touchesEnded(const platform::TouchSet& touches, const platform::Event& event) override;

  static constexpr int32_t kMaxLayoutViews = 20000;
  static constexpr int32_t kMaxLayoutDepth = 256;
  // Sizes a font element may set (points); others keep the inherited size.
  static constexpr int32_t kMaxFontSize = 256;
  // A field is never measured wider than this many characters, nor an area taller than
  // this many rows.
  static constexpr int32_t kMaxFieldCharacters = 256;
  static constexpr int32_t kMaxFieldRows = 256;
  // Check boxes and radio buttons are this many points square.
  static constexpr float kControlSize = 24;
  // A control whose bottom lies below the screen height less this is shifted up.
  static constexpr float kKeyboardAllowance = 210;
  static constexpr double kKeyboardShiftDuration = 0.3;

 private:
  enum class TextKind { Label, Link, Button };
  struct Cursor {
    float x = 0, y = 0;
  };

  // ---- The pass
  void layoutNode(PHtmlElement& node, int32_t depth);
  void layoutElement(PHtmlElement& element, int32_t depth);
  void layoutLinkContent(PHtmlElement& node, int32_t depth);
  void layoutStyled(PHtmlElement& element, int32_t depth);
  void layoutText(PHtmlElement& node, TextKind kind);
  void layoutImage(PHtmlElement& element, bool link);
  void layoutInput(PHtmlElement& element);
  void layoutButton(PHtmlElement& element, const platform::String& type);
  void layoutField(PHtmlElement& element, const platform::String& type);
  void layoutCheckbox(PHtmlElement& element);
  void layoutRadio(PHtmlElement& element);
  void layoutRule(PHtmlElement& element);
  bool descend(int32_t depth);
  platform::ImagePtr decodedImage(const PUrl& request);

  // ---- Rows
  void place(const platform::ViewPtr& view);
  void newRow(float extra);
  void newRowIfNeeded(float width);
  bool full() const { return tagCount_ > kMaxLayoutViews; }

  // ---- Styles
  platform::FontPtr fontFor(TextKind kind) const;
  platform::Color colorFor(TextKind kind) const;

  // ---- Text inputs
  bool shouldBeginEditing(const platform::View& control);
  void shiftForKeyboard(const platform::View& control);
  void shiftBack();
  void configureNewField(platform::TextField& field, PHtmlElement& element,
                         const platform::String& type);
  UserFields userFields() const;
  // The input no longer calls this view.
  void releaseInput(platform::View& input);

  PElementViewDelegate* delegate_ = nullptr;
  PHtmlElementPtr element_;
  int32_t tagCount_ = 1;
  platform::ViewPtr highestView_;
  std::vector<std::shared_ptr<PUrl>> imageRequests_;
  int32_t offset_ = 0;
  std::vector<PFontStyle> fontStack_;
  std::function<UserFields()> userFields_;

  // The views of the last pass, by tag - 1, and the text inputs it made or kept.
  std::vector<platform::ViewPtr> tagged_;
  std::vector<platform::ViewPtr> textInputs_;
  std::unordered_set<const platform::View*> takenInputs_;
  // Each request's picture, decoded once for the bytes it holds.
  struct DecodedImage {
    platform::Value data;
    platform::ImagePtr image;
  };
  std::unordered_map<const PUrl*, DecodedImage> decodedImages_;
  Cursor cursor_;
  size_t rowStart_ = 0;  // the first view of the row being filled, in tagged_
  bool warnedDepth_ = false, warnedViews_ = false;

  friend struct platform::WeakAccess;
  platform::WeakFactory<PHtmlView> weakFactory_{this};
};

}  // namespace ombrix
