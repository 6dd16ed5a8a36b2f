#include "Ads/RUVAdAdapters.h"

namespace ombrix {

const RUVAdAdapterTable& RUVAdAdapterTable::standard() {
  static const RUVAdAdapterTable table = [] {
    RUVAdAdapterTable t;
    return t;
  }();
  return table;
}

}  // namespace ombrix
