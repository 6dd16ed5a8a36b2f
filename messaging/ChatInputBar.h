#pragma once
// The chat window's input bar: the field (its return key sends the line through the window,
// a sent line empties it, a refused one stays; a paste past what a message holds is cut
// there, with a notice), the emoticon button and the panel it opens,
// and the typing raise: beginning to edit lifts the bar above the keyboard and shows the
// window's "Fullscreen" item, ending lowers it again. Only the "Tap here to chat" invitation is
// cleared on editing, never a draft.
//
// Main thread. A member of its chat window (IMChatController), which it never outlives.
#include <memory>

#include "messaging/OMXEmoticonPanelView.h"
#include "platform/foundation/String.h"
#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/TextField.h"
#include "uikit/PSimpleInputView.h"

namespace ombrix {

class IMChatController;

class ChatInputBar final : private platform::TextFieldDelegate,
                           public OMXEmoticonPanelViewDelegate {
 public:
  static constexpr float kHeight = 44, kFieldHeight = 33;
  // How far the device's 216-point keyboard covers the bar.
  static constexpr float kTypingRaise = 166;
  static constexpr double kMoveDuration = 0.3;

  explicit ChatInputBar(IMChatController& owner) : owner_(owner) {}
  ~ChatInputBar() override;
  ChatInputBar(const ChatInputBar&) = delete;
  ChatInputBar& operator=(const ChatInputBar&) = delete;

  // Makes the bar at the bottom of the bounds and adds it to the parent.
  void build(platform::View& parent, const platform::Rect& bounds);
  // Ends editing (the back button, "Fullscreen", a tap on the messages, a question).
  void endEditing();
  bool editing() const { return editing_; }
  // How far typing raises the bar: above the keyboard, less the ad's room under it.
  float typingRaise() const;

  // The emoticon button: starts editing and opens the panel over the tab bar controller's
  // view (the window without one).
  void showEmoticonPanel();
  // A tapped emoticon: its code goes at the end of the line.
  void emoticonSelectedEscapedText(int32_t index, const platform::String& code) override;

  const std::shared_ptr<platform::ImageView>& bar() const { return bar_; }
  const std::shared_ptr<PSimpleChatInputField>& field() const { return field_; }
  const platform::ButtonPtr& emoticonButton() const { return emoticonButton_; }
  const std::shared_ptr<OMXEmoticonPanelView>& emoticonPanel() const { return emoticonPanel_; }

 private:
  bool textFieldShouldReturn(platform::TextField& field) override;
  void textFieldDidBeginEditing(platform::TextField& field) override;
  void textFieldDidEndEditing(platform::TextField& field) override;
  void textFieldDidCutText(platform::TextField& field, size_t leftOut) override;

  IMChatController& owner_;
  std::shared_ptr<platform::ImageView> bar_;
  std::shared_ptr<PSimpleChatInputField> field_;
  platform::ButtonPtr emoticonButton_;
  std::shared_ptr<OMXEmoticonPanelView> emoticonPanel_;
  bool editing_ = false;
};

}  // namespace ombrix
