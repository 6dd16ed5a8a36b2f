#pragma once
// A clean widget kit for each test: the view layer's test environment (manual clock, fixed
// text measurer), the widget factory's tables and the theme reset, and the resource folder
// pointed at the application's resources in the source tree.
#include "tests/support/TestPrelude.h"

#include <gtest/gtest.h>

#include "BuildPaths.h"
#include "platform/ui/ImagePicker.h"
#include "tests/support/UiTestEnvironment.h"
#include "uikit/OmbrixStyle.h"
#include "uikit/OmbrixWidget.h"

namespace uikittest {

inline constexpr const char* kResourceDir = OMBRIX_RESOURCE_DIR;

// A white view standing for the screen a box is shown over.
inline std::shared_ptr<platform::View> screen(float width = 320, float height = 460) {
  auto view = std::make_shared<platform::View>(platform::Rect(0, 0, width, height));
  view->setBackgroundColor(platform::Color::white());
  return view;
}

class WidgetTest : public ::testing::Test {
 protected:
  WidgetTest() {
    resetAll();
    ombrix::OmbrixWidget::setResourceDirectory(kResourceDir);
  }
  ~WidgetTest() override { resetAll(); }

  static void resetAll() {
    ombrix::OmbrixWidget::resetForTesting();
    ombrix::OmbrixStyle::resetSharedInstanceForTesting();
    platform::ImagePickerController::resetForTesting();
  }

  testsupport::UiTestEnvironment env;
};

}  // namespace uikittest
