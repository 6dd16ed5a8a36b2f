#pragma once
// The chat window's picture button and what it starts: with a camera, a sheet to choose it or
// the photo library; without one, the library's picker at once (nothing opens for a source the
// device lacks). The picked picture goes out through the window's sendPicture, which builds
// the packet for the current conversation's card.
//
// Main thread. A member of its chat window (IMChatController), which it never outlives.
#include <memory>

#include "platform/gfx/Image.h"
#include "platform/ui/ActionSheet.h"
#include "platform/ui/ImagePicker.h"

namespace ombrix {

class IMChatController;

class ChatPictureFlow final : private platform::ActionSheetDelegate,
                              private platform::ImagePickerControllerDelegate {
 public:
  explicit ChatPictureFlow(IMChatController& owner) : owner_(owner) {}
  ~ChatPictureFlow() override;
  ChatPictureFlow(const ChatPictureFlow&) = delete;
  ChatPictureFlow& operator=(const ChatPictureFlow&) = delete;

  // The picture button.
  void start();

  const std::shared_ptr<platform::ActionSheet>& sheet() const { return sheet_; }
  const std::shared_ptr<platform::ImagePickerController>& picker() const { return picker_; }

 private:
  void openPicker(platform::ImagePickerSourceType source);
  void actionSheetClickedButtonAtIndex(platform::ActionSheet& sheet, int32_t buttonIndex) override;
  void imagePickerControllerDidFinishPickingImage(platform::ImagePickerController& picker,
                                                  const platform::ImagePtr& image) override;
  void imagePickerControllerDidCancel(platform::ImagePickerController& picker) override;

  IMChatController& owner_;
  std::shared_ptr<platform::ActionSheet> sheet_;
  std::shared_ptr<platform::ImagePickerController> picker_;
};

}  // namespace ombrix
