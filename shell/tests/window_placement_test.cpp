/*
 * Checks how a remembered window placement is fitted to the current screens and how it survives
 * being written to text and parsed back. The fitting test runs a table of cases through
 * placeWindow with the same default size, 800 by 626, and compares size, maximized state and the
 * position's corner. The parsing test first formats and parses a full placement, then feeds in
 * hand-written text with optional keys left out and text that must be refused. Both work on plain
 * values, so no window or real screen is needed.
 */
#include "window_placement.h"

#include <gtest/gtest.h>

#include <vector>

namespace kestrane {
namespace {

// One row of the table: kept, areas and positionAllowed are the inputs to placeWindow, and
// expected is its result. A nullopt in kept means nothing was remembered, while a nullopt position
// inside a placement leaves the placing to the platform.
struct PlaceCase {
  const char* what;
  std::optional<WindowPlacement> kept;
  std::vector<ScreenRect> areas;
  bool positionAllowed;
  WindowPlacement expected;
};

TEST(WindowPlacementTest, FitsTheKeptPlacementToTheScreensOfThisRun) {
  const ScreenRect laptop{0, 0, 1280, 800};
  const ScreenRect rightMonitor{1280, 0, 1920, 1080};
  // A window that overlaps a screen is slid back by its overhang: 800x600 at (1000, 500) on
  // 1280x800 lands at (1280-800, 800-600) = (480, 200). One that lies wholly off the screens goes
  // to the screen's corner instead, so (100, -5000) becomes (0, 0) and loses its x of 100 too.
  const std::vector<PlaceCase> cases = {
      {"nothing kept: the default size, placed by the platform",
       std::nullopt,
       {laptop},
       true,
       {800, 626, std::nullopt, false}},
      {"kept size and state come back",
       WindowPlacement{1000, 700, std::nullopt, true},
       {laptop},
       true,
       {1000, 700, std::nullopt, true}},
      {"larger than the screen now: cut to it",
       WindowPlacement{2500, 1400, ScreenRect{0, 0}, false},
       {laptop},
       true,
       {1280, 800, ScreenRect{0, 0, 1280, 800}, false}},
      {"a position on the second monitor stays there",
       WindowPlacement{1200, 900, ScreenRect{1500, 100}, false},
       {laptop, rightMonitor},
       true,
       {1200, 900, ScreenRect{1500, 100, 1200, 900}, false}},
      {"the second monitor removed: onto the first, cut to it",
       WindowPlacement{1200, 900, ScreenRect{1500, 100}, false},
       {laptop},
       true,
       {1200, 800, ScreenRect{0, 0, 1200, 800}, false}},
      {"hanging over the right and bottom edges: moved in",
       WindowPlacement{800, 600, ScreenRect{1000, 500}, false},
       {laptop},
       true,
       {800, 600, ScreenRect{480, 200, 800, 600}, false}},
      {"above the screen: moved down onto it",
       WindowPlacement{800, 600, ScreenRect{100, -5000}, false},
       {laptop},
       true,
       {800, 600, ScreenRect{0, 0, 800, 600}, false}},
      {"no positions on this platform (Wayland)",
       WindowPlacement{900, 700, ScreenRect{100, 100}, false},
       {laptop},
       false,
       {900, 700, std::nullopt, false}},
      {"too small to use: the minimum",
       WindowPlacement{10, 10, std::nullopt, false},
       {laptop},
       true,
       {kMinimumWindowWidth, kMinimumWindowHeight, std::nullopt, false}},
      {"no screens reported: size kept, position dropped",
       WindowPlacement{900, 700, ScreenRect{100, 100}, false},
       {},
       true,
       {900, 700, std::nullopt, false}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    WindowPlacement placed = placeWindow(c.kept, 800, 626, c.areas, c.positionAllowed);
    EXPECT_EQ(placed.width, c.expected.width);
    EXPECT_EQ(placed.height, c.expected.height);
    EXPECT_EQ(placed.maximized, c.expected.maximized);
    // Has to be fatal: the lines below dereference both positions once the placed one is set.
    ASSERT_EQ(placed.position.has_value(), c.expected.position.has_value());
    if (placed.position) {
      EXPECT_EQ(placed.position->x, c.expected.position->x);
      EXPECT_EQ(placed.position->y, c.expected.position->y);
    }
  }
}

TEST(WindowPlacementTest, KeyFileRoundTripAndUnreadableFiles) {
  // The negative x checks that a sign survives the text form, as a window left of the primary
  // screen needs.
  WindowPlacement kept{1024, 700, ScreenRect{-20, 40}, true};
  auto back = parseWindowPlacement(formatWindowPlacement(kept));
  ASSERT_TRUE(back);
  EXPECT_EQ(back->width, 1024);
  EXPECT_EQ(back->height, 700);
  ASSERT_TRUE(back->position);
  EXPECT_EQ(back->position->x, -20);
  EXPECT_EQ(back->position->y, 40);
  EXPECT_TRUE(back->maximized);

  // CRLF line ends and a comment line are accepted. Width and height suffice: without the other
  // keys the position stays unset and maximized is false.
  auto noPosition =
      parseWindowPlacement("# kept by Kestrane\r\n[window]\r\nwidth=900\r\nheight=650\r\n");
  ASSERT_TRUE(noPosition);
  EXPECT_FALSE(noPosition->position);
  EXPECT_FALSE(noPosition->maximized);

  // A refusal gives no placement at all, not one with defaults filled in. Among the refused are a
  // missing height, a word for a number, a zero width, a width beyond 32 bits and the right keys
  // under another section.
  for (const char* unreadable :
       {"", "[window]\nwidth=900\n", "[window]\nwidth=wide\nheight=600\n",
        "[window]\nwidth=0\nheight=600\n", "[window]\nwidth=99999999999\nheight=600\n",
        "[other]\nwidth=900\nheight=600\n", "\x01\xff garbage"}) {
    SCOPED_TRACE(unreadable);
    EXPECT_FALSE(parseWindowPlacement(unreadable));
  }
}

}  // namespace
}  // namespace kestrane
