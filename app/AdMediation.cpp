#include "app/AdMediation.h"

#include "Ads/RUVAdModel.h"

namespace ombrixapp {

void installAdMediation() {
  ombrix::RUVAdModel::install(ombrix::RUVAdAdapterTable::standard());
}

}  // namespace ombrixapp
