// Where the window opens, and which edge a press is on.
#include <gtest/gtest.h>

#include "webview/window/logic/edge_band.hpp"
#include "webview/window/logic/initial_position.hpp"
#include "webview/window/logic/work_area_fit.hpp"

namespace bc {
namespace {

TEST(InitialPosition, CentresInPhysicalPixels) {
  const SizeLimits limits{900, 600, std::nullopt, std::nullopt};
  struct Case {
    LogicalRect work_area;
    int scale;
    double x, y;
  };
  const Case cases[] = {
      {{0, 0, 1920, 1080}, 1, 320, 130},
      {{0, 0, 1920, 1080}, 2, 320, 130},    // 2560 x 1640 on 3840 x 2160
      {{100, 50, 1000, 700}, 1, -40, -10},  // narrower than the window: left of the area
      {{0, 0, 1365, 767}, 1, 42, -26},      // odd remainders truncate toward zero
  };
  for (const auto& c : cases) {
    const auto p = centred_position(1280, 820, limits, c.work_area, c.scale);
    EXPECT_EQ(p.x, c.x) << c.work_area.width << " @" << c.scale;
    EXPECT_EQ(p.y, c.y) << c.work_area.height << " @" << c.scale;
  }
  // The minimum size applies before centring.
  const auto small = centred_position(100, 100, limits, {0, 0, 1920, 1080}, 1);
  EXPECT_EQ(small.x, 510);
  EXPECT_EQ(small.y, 240);
}

TEST(WorkAreaFit, SizeAndMinimumNeverExceedTheWorkArea) {
  struct Case {
    const char* what;
    double width, height;
    SizeLimits limits;
    LogicalRect area;
    double fitted_width, fitted_height;
    std::optional<double> min_width, min_height;
  };
  const SizeLimits product{900, 600, std::nullopt, std::nullopt};
  const Case cases[] = {
      {"fits as it is", 1280, 820, product, {0, 0, 1920, 1080}, 1280, 820, 900, 600},
      // 1920 x 1080 at scale 2, and the same with a panel at the top.
      {"scale 2", 1280, 820, product, {0, 0, 960, 540}, 960, 540, 900, 540},
      {"scale 2, panel", 1280, 820, product, {0, 27, 960, 513}, 960, 513, 900, 513},
      {"small in both", 1280, 820, product, {0, 0, 800, 500}, 800, 500, 800, 500},
      {"below the minimum", 300, 200, product, {0, 0, 1920, 1080}, 900, 600, 900, 600},
      {"above the maximum",
       2000,
       900,
       {std::nullopt, std::nullopt, 1000, 700},
       {0, 0, 1920, 1080},
       1000,
       700,
       std::nullopt,
       std::nullopt},
      {"no monitor", 1280, 820, product, {0, 0, 0, 0}, 1280, 820, 900, 600},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const FittedSize fitted = fit_to_work_area(c.width, c.height, c.limits, c.area);
    EXPECT_EQ(fitted.width, c.fitted_width);
    EXPECT_EQ(fitted.height, c.fitted_height);
    EXPECT_EQ(fitted.limits.min_width, c.min_width);
    EXPECT_EQ(fitted.limits.min_height, c.min_height);
    EXPECT_EQ(fitted.limits.max_width, c.limits.max_width);
    EXPECT_EQ(fitted.limits.max_height, c.limits.max_height);
  }
}

TEST(WorkAreaFit, APlaceMovesInSoTheWholeWindowIsInside) {
  const LogicalRect area{0, 27, 960, 513};
  struct Case {
    LogicalPoint place;
    double width, height;
    LogicalPoint inside;
  };
  const Case cases[] = {
      {{10, 40}, 800, 400, {10, 40}},      // inside already
      {{500, 300}, 800, 400, {160, 140}},  // past the right and bottom edges
      {{-50, 0}, 800, 400, {0, 27}},       // left of and above it
      {{100, 100}, 1000, 600, {0, 27}},    // larger: its top-left corner
  };
  for (const Case& c : cases) {
    const LogicalPoint got = keep_inside(c.place, c.width, c.height, area);
    EXPECT_EQ(got.x, c.inside.x) << c.place.x << "," << c.place.y;
    EXPECT_EQ(got.y, c.inside.y) << c.place.x << "," << c.place.y;
  }
  // No monitor known: the place stays.
  for (const LogicalRect& none : {LogicalRect{}, LogicalRect{0, 0, 0, 540}}) {
    const LogicalPoint unknown = keep_inside({500, 300}, 800, 400, none);
    EXPECT_EQ(unknown.x, 500);
    EXPECT_EQ(unknown.y, 300);
  }
}

TEST(EdgeBand, HitsEdgesAndCornersOnly) {
  struct Case {
    double x, y;
    std::optional<WindowEdge> edge;
  };
  // A 100 x 80 window at (10, 20) with a band of 5.
  const Case cases[] = {
      {10, 20, WindowEdge::kNorthWest},
      {109, 99, WindowEdge::kSouthEast},
      {105, 95, WindowEdge::kSouthEast},
      {104, 94, std::nullopt},
      {15, 25, std::nullopt},
      {14, 50, WindowEdge::kWest},
      {60, 24, WindowEdge::kNorth},
      {105, 50, WindowEdge::kEast},
      {60, 95, WindowEdge::kSouth},
      {105, 20, WindowEdge::kNorthEast},
      {10, 99, WindowEdge::kSouthWest},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(hit_edge(10, 20, 100, 80, c.x, c.y, 5), c.edge) << c.x << "," << c.y;
  }
  // West and east at once (narrower than two bands) is no edge.
  EXPECT_EQ(hit_edge(0, 0, 8, 100, 4, 50, 5), std::nullopt);
  EXPECT_STREQ(edge_cursor_name(WindowEdge::kSouthEast), "se-resize");
}

}  // namespace
}  // namespace bc
