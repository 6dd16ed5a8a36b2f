#pragma once
// Hands the Halcyon SDK's entry points to the offer SDK's full-page ads (the offer SDK cannot
// reach the Halcyon SDK itself), with a delegate that passes the Halcyon display calls on.
namespace ombrixapp {

void installHalcyonFullPageAds();

}  // namespace ombrixapp
