#pragma once
// Makes the banner mediation the offer SDK's ad mediation, with the adapters this client
// ships. Call before the offer SDK starts (it empties the mediation's registry as it starts).
namespace ombrixapp {

void installAdMediation();
// The ad networks' own background work ends before the process's static objects go: the
// Kestrel tracking pixels pending are dropped and the one under way stopped; the Ardent
// answers being parsed are waited for.
void endAdNetworks();

}  // namespace ombrixapp
