#pragma once
// The ad-view seam as far as the client has it: starting the Plexa SDK when the server names
// Plexa among the ad networks. The banner views come with the ad views' own subsystem.
#include "core/AdViews.h"

namespace ombrixapp {

class AppAdViews : public ombrix::AdViews {
 public:
  void initializePlexa() override;
};

}  // namespace ombrixapp
