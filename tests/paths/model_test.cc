// The shared model's defaults, which the store and the analysis both rely on.
#include "trackr-paths/model.h"

#include <gtest/gtest.h>

namespace paths {
namespace {

TEST(Model, ARouteLineWithoutAZoneSaysSo) {
  RouteLine line;
  EXPECT_EQ(line.zone, Zone::kNone);
  EXPECT_FALSE(line.stamp.has_value());
}

}  // namespace
}  // namespace paths
