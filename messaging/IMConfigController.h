#pragma once
// The screen that configures one account on another IM network: a segment per network the
// server offers, the account name and the password. Done (shown while both fields hold
// text) or Go hands the account to the delegate; missing input shows one alert.
#include <memory>
#include <vector>

#include "messaging/IMController.h"
#include "platform/ui/SegmentedControl.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TextField.h"
#include "uikit/PSimpleAlertView.h"

namespace ombrix {

class IMConfigController : public platform::ViewController,
                           public platform::TableViewDataSource,
                           public platform::TableViewDelegate,
                           public platform::TextFieldDelegate,
                           public PSimpleAlertViewDelegate {
 public:
  IMConfigController() = default;
  ~IMConfigController() override;
  const char* className() const override { return "IMConfigController"; }

  // The account being configured; null for a new one (submit makes it).
  const imGroupPtr& im() const { return im_; }
  void setIm(imGroupPtr account) { im_ = std::move(account); }
  // Not owned: the messenger, which outlives the screen.
  IMConfigControllerDelegate* imConfigDelegate() const { return delegate_; }
  void setImConfigDelegate(IMConfigControllerDelegate* delegate) { delegate_ = delegate; }

  void loadView() override;
  void viewDidLoad() override;

  // Table: one section of three rows (network, account name, password).
  int32_t tableViewNumberOfRowsInSection(platform::TableView& table, int32_t section) override;
  std::shared_ptr<platform::TableViewCell> tableViewCellForRowAtIndexPath(
      platform::TableView& table, const platform::IndexPath& indexPath) override;
  void tableViewDidSelectRowAtIndexPath(platform::TableView& table,
                                        const platform::IndexPath& indexPath) override;

  // Fields.
  void textFieldDidBeginEditing(platform::TextField& field) override;
  bool textFieldShouldChangeCharactersInRange(platform::TextField& field, platform::TextRange range,
                                              const platform::String& replacement) override;
  bool textFieldShouldReturn(platform::TextField& field) override;

  void buttonClickedFromAlert(PSimpleAlertView& alert, const platform::String& buttonTitle,
                              int32_t buttonIndex) override;

  void switchIM();
  bool validInput() const;
  void reloadRightBarButton();
  void submit();
  void showAlert();

  platform::SegmentedControl& segmentedControl() const { return *segmentedControl_; }
  platform::TableView& tableView() const { return *tableView_; }
  platform::TextField& nameField() const { return *nameField_; }
  platform::TextField& pwField() const { return *pwField_; }
  const std::vector<platform::String>& imNames() const { return imNames_; }
  bool hasAlert() const { return hasAlert_; }

 private:
  std::shared_ptr<platform::TableViewCell> cellForIdentifier(const platform::String& identifier);
  void layOutFieldRow(platform::TableViewCell& cell, const platform::String& label,
                      const std::shared_ptr<platform::TextField>& field);
  void fillTitleRow(platform::TableViewCell& cell);

  std::shared_ptr<platform::SegmentedControl> segmentedControl_;
  std::shared_ptr<platform::TableView> tableView_;
  std::shared_ptr<platform::TextField> nameField_, pwField_;
  std::vector<platform::ImagePtr> images_;
  bool hasAlert_ = false;
  imGroupPtr im_;
  std::vector<platform::String> imNames_;
  IMConfigControllerDelegate* delegate_ = nullptr;
};

}  // namespace ombrix
