#pragma once
// Makes the banner mediation the offer SDK's ad mediation, with the adapters this client
// ships. Call before the offer SDK starts (it empties the mediation's registry as it starts).
namespace ombrixapp {

void installAdMediation();

}  // namespace ombrixapp
