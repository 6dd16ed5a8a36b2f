#include "app/AppAdViews.h"

#include "analytics/Plexa/Plexa.h"

namespace ombrixapp {

void AppAdViews::initializePlexa() {
  ombrix::Plexa::start();
}

}  // namespace ombrixapp
