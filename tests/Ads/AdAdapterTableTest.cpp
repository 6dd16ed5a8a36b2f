#include <gtest/gtest.h>

#include "Ads/RUVAdAdapters.h"

namespace ombrix {
namespace {

// Names the ad order may carry that no adapter serves are skipped by the controller; the
// table must not answer for them, nor match a name that only starts like a known one.
TEST(RUVAdAdapterTableTest, UnknownNamesHaveNoStarter) {
  RUVAdAdapterTable table;
  table.add(u"ardent", [](const std::shared_ptr<RUVAdAdapterHost>&) { return nullptr; });
  EXPECT_NE(table.find(u"ardent"), nullptr);
  for (const char16_t* name : {u"grovead", u"ardent ", u"Ardent", u""})
    EXPECT_EQ(table.find(name), nullptr);
  EXPECT_EQ(RUVAdAdapterTable::standard().find(u"grovead"), nullptr);
}

}  // namespace
}  // namespace ombrix
