// The window's place between runs and the usage count, on a store in memory; the caption.
#include <gtest/gtest.h>

#include <climits>

#include "app/core/ProgramCaption.h"
#include "app/core/WindowPlacement.h"
#include "app/core/WizardTexts.h"
#include "tests/wizard/MemorySettings.h"

namespace plu {
namespace {

using test::MemorySettings;

// Checks the placement functions mainly through tables: each row gives the input and the whole
// expected result, and one parameterised body runs it. Restoring reads a MemorySettings map and
// yields a rectangle and a maximise flag, or nothing when the store cannot be opened; storing is
// judged by comparing the entire map afterwards. Fitting into a work area is pure arithmetic and
// needs no store. The remaining tests cover a store that refuses or throws, the caption's version
// digits and the wizard's text table. Every test builds its own settings, so no stored value
// passes from one to another.
constexpr int kScreenW = 1920, kScreenH = 1080;
// Order is left, top, width, height. The left and top here differ from the centred place, so a
// result that merely kept the designed position would fail the first-start row.
const WindowRect kWindow{400, 201, 398, 297};
// Integer division drops the half pixel: (1920 - 398) / 2 = 761 and (1080 - 297) / 2 = 391, not
// 391.5.
constexpr int kCentredLeft = (kScreenW - 398) / 2, kCentredTop = (kScreenH - 297) / 2;

// One restore: the stored strings go in as they are, so malformed numbers can be expressed, and
// bounds is the full rectangle expected back.
struct RestoreCase {
  const char* name;
  FrameKind frame;
  std::map<std::string, std::string> stored;
  WindowRect bounds;
  bool maximize;
};

class RestoreTable : public ::testing::TestWithParam<RestoreCase> {};

TEST_P(RestoreTable, StoredValuesOrTheirFallBacks) {
  const RestoreCase& c = GetParam();
  MemorySettings settings;
  settings.values = c.stored;
  const auto place = RestorePlacement(settings, c.frame, kWindow, kScreenW, kScreenH);
  // Stops the test on an empty result, because the next lines dereference it.
  ASSERT_TRUE(place);
  EXPECT_EQ(place->Bounds, c.bounds);
  EXPECT_EQ(place->Maximize, c.maximize);
  // One restore must close the store once, also in the rows whose values are missing or
  // unreadable.
  EXPECT_EQ(settings.closed, 1);
}

// Each value falls back on its own: "abc" for Left gives the centred 761 while Top still takes 33.
// Blanks around a number are accepted, but "1e3" is no number and 99999999999 is too large for a
// 32-bit int. A dialog ignores a stored size for its bounds yet is centred with it: width 100
// gives left (1920 - 100) / 2 = 910, although the window stays 398 wide. A stored Maximized counts
// for the Sizeable frame but not for the tool window.
INSTANTIATE_TEST_SUITE_P(
    Cases, RestoreTable,
    ::testing::Values(
        RestoreCase{"FirstStartIsCentred", FrameKind::Dialog, {}, {kCentredLeft, kCentredTop, 398, 297}, false},
        RestoreCase{"StoredPlace", FrameKind::Dialog, {{"Left", "10"}, {"Top", "20"}}, {10, 20, 398, 297}, false},
        RestoreCase{
            "LeftNotANumber", FrameKind::Dialog, {{"Left", "abc"}, {"Top", "33"}}, {kCentredLeft, 33, 398, 297}, false},
        RestoreCase{
            "NegativePlaceAndBlanks", FrameKind::Dialog, {{"Left", " -5 "}, {"Top", "-7"}}, {-5, -7, 398, 297}, false},
        RestoreCase{"NumberTooLargeFallsBack",
                    FrameKind::Dialog,
                    {{"Left", "99999999999"}, {"Top", "1e3"}},
                    {kCentredLeft, kCentredTop, 398, 297},
                    false},
        RestoreCase{"DialogKeepsItsSizeAndIsNotMaximised",
                    FrameKind::Dialog,
                    {{"Width", "100"}, {"Height", "68"}, {"Maximized", "1"}},
                    {(kScreenW - 100) / 2, (kScreenH - 68) / 2, 398, 297},
                    false},
        RestoreCase{"SizeableTakesSizeAndMaximised",
                    FrameKind::Sizeable,
                    {{"Left", "1"}, {"Top", "2"}, {"Width", "500"}, {"Height", "300"}, {"Maximized", "1"}},
                    {1, 2, 500, 300},
                    true},
        RestoreCase{"ToolWindowTakesSizeNotMaximised",
                    FrameKind::SizeableToolWindow,
                    {{"Width", "500"}, {"Height", "301"}, {"Maximized", "1"}},
                    {(kScreenW - 500) / 2, (kScreenH - 301) / 2, 500, 301},
                    false}),
    [](const ::testing::TestParamInfo<RestoreCase>& info) { return std::string(info.param.name); });

// window is the wanted rectangle, shown the one after fitting; their sizes agree in each row,
// since fitting moves a window and does not shrink it.
struct FitCase {
  const char* name;
  WindowRect window;
  WindowRect shown;
};

class FitTable : public ::testing::TestWithParam<FitCase> {};

// A work area of 1280 x 984 beside a task bar at the left (100 pixels).
TEST_P(FitTable, TheShownWindowLiesInTheWorkArea) {
  // Left, top, width, height: the area spans 100 to 1380 across and 0 to 984 down.
  const WindowRect workArea{100, 0, 1280, 984};
  EXPECT_EQ(FitIntoWorkArea(GetParam().window, workArea), GetParam().shown);
}

// The largest allowed left is 100 + 1280 - 398 = 982 and the largest top 984 - 297 = 687. A window
// larger than the area goes to the area's top left corner, so the overhang is at the right and
// bottom. In the last row INT_MAX + 398 would overflow an int, so the right edge cannot be
// computed by a plain int addition.
INSTANTIATE_TEST_SUITE_P(
    Cases, FitTable,
    ::testing::Values(FitCase{"InsideStaysPut", {400, 201, 398, 297}, {400, 201, 398, 297}},
                      FitCase{"FarRightAndBelow", {5000, 4000, 398, 297}, {982, 687, 398, 297}},
                      FitCase{"FarLeftAndAbove", {-3000, -2000, 398, 297}, {100, 0, 398, 297}},
                      FitCase{"HalfOverTheRightEdge", {1200, 10, 398, 297}, {982, 10, 398, 297}},
                      FitCase{"UnderTheTaskBar", {50, 10, 398, 297}, {100, 10, 398, 297}},
                      FitCase{"LargerThanTheAreaKeepsItsCorner", {500, 500, 2000, 1000}, {100, 0, 2000, 1000}},
                      FitCase{"ExtremeValues", {INT_MAX, INT_MIN, 398, 297}, {982, 0, 398, 297}}),
    [](const ::testing::TestParamInfo<FitCase>& info) { return std::string(info.param.name); });

// With a store that will not open, restoring reports nothing instead of a centred place, and
// storing leaves no partial values behind.
TEST(WindowPlacement, UnreachableStoreKeepsTheDesignedPlace) {
  MemorySettings settings;
  settings.refuseOpen = true;
  EXPECT_EQ(RestorePlacement(settings, FrameKind::Dialog, kWindow, kScreenW, kScreenH), std::nullopt);
  StorePlacement(settings, FrameKind::Dialog, WindowShow::Normal, kWindow);
  EXPECT_TRUE(settings.values.empty());
}

// An empty storedUsage means the key is absent, which is a different input from a text that is no
// number. written is the complete content expected, so a key left out of it must not be written.
struct StoreCase {
  const char* name;
  std::optional<std::string> storedUsage;
  WindowShow show;
  FrameKind frame;
  std::map<std::string, std::string> written;
};

class StoreTable : public ::testing::TestWithParam<StoreCase> {};

TEST_P(StoreTable, CountsTheRunAndKeepsThePlace) {
  const StoreCase& c = GetParam();
  MemorySettings settings;
  // Indexing the map would create the key, so it is touched only when the row has a count.
  if (c.storedUsage) settings.values["Usage"] = *c.storedUsage;
  StorePlacement(settings, c.frame, c.show, {123, 45, 398, 297});
  EXPECT_EQ(settings.values, c.written);
}

// The count goes from 41 to 42, starts again at 1 when absent or unreadable, and stays at
// 2147483647, where adding one would overflow a 32-bit int. Left and Top are written only for a
// window closed in its normal state, Width and Height only if the frame is also sizeable;
// Maximized is written in every row.
INSTANTIATE_TEST_SUITE_P(
    Cases, StoreTable,
    ::testing::Values(
        StoreCase{"FirstRun",
                  std::nullopt,
                  WindowShow::Normal,
                  FrameKind::Dialog,
                  {{"Usage", "1"}, {"Left", "123"}, {"Top", "45"}, {"Maximized", "0"}}},
        StoreCase{"CountingOn",
                  "41",
                  WindowShow::Normal,
                  FrameKind::Dialog,
                  {{"Usage", "42"}, {"Left", "123"}, {"Top", "45"}, {"Maximized", "0"}}},
        StoreCase{"UsageNotANumber",
                  "x",
                  WindowShow::Normal,
                  FrameKind::Dialog,
                  {{"Usage", "1"}, {"Left", "123"}, {"Top", "45"}, {"Maximized", "0"}}},
        StoreCase{"UsageAtTheLimitStays",
                  "2147483647",
                  WindowShow::Normal,
                  FrameKind::Dialog,
                  {{"Usage", "2147483647"}, {"Left", "123"}, {"Top", "45"}, {"Maximized", "0"}}},
        StoreCase{
            "ClosedMinimised", "7", WindowShow::Minimized, FrameKind::Dialog, {{"Usage", "8"}, {"Maximized", "0"}}},
        StoreCase{"ClosedMaximised",
                  std::nullopt,
                  WindowShow::Maximized,
                  FrameKind::Sizeable,
                  {{"Usage", "1"}, {"Maximized", "1"}}},
        StoreCase{
            "SizeableKeepsItsSize",
            std::nullopt,
            WindowShow::Normal,
            FrameKind::Sizeable,
            {{"Usage", "1"}, {"Left", "123"}, {"Top", "45"}, {"Width", "398"}, {"Height", "297"}, {"Maximized", "0"}}}),
    [](const ::testing::TestParamInfo<StoreCase>& info) { return std::string(info.param.name); });

// Exceptions from the store must end inside StorePlacement; one that got out would disturb the
// closing of the window.
TEST(WindowPlacement, AFailingStoreDoesNotKeepTheWindowFromGoing) {
  MemorySettings settings;
  settings.throwOnWrite = true;
  EXPECT_NO_THROW(StorePlacement(settings, FrameKind::Dialog, WindowShow::Normal, kWindow));
}

// The major version shows a single digit taken from its low four bits, so 0x1A reads A; the minor
// version shows two, so 0x3F reads 3F.
TEST(WindowCaption, ReadsTheVersionInHexadecimalDigits) {
  EXPECT_EQ(WindowCaption(kVersionMajor, kVersionMinor), "pocketLOK Aktualisierungsprogramm V1.05");
  EXPECT_EQ(WindowCaption(0x1A, 0x3F), "pocketLOK Aktualisierungsprogramm VA.3F");
  const char digits[] = "0123456789ABCDEF";
  // The counter is an int because a uint8_t would wrap from 255 to 0 and the loop would not end.
  for (int v = 0; v < 256; ++v) EXPECT_EQ(HexDigit(static_cast<uint8_t>(v)), digits[v & 0x0F]) << v;
}

TEST(WizardTexts, EveryIdentifierHasItsOwnText) {
  int count = 0;
  const WizardTextEntry* table = WizardTextTable(count);
  // Ties the table's length to the enumeration, with None as its last value: an identifier added
  // without a table entry fails here.
  ASSERT_EQ(count, static_cast<int>(TextId::None) + 1);
  for (int i = 0; i < count; ++i) {
    EXPECT_EQ(WizardText(table[i].Id), table[i].Text);
    // None is the one identifier that may have an empty text.
    if (table[i].Id != TextId::None) { EXPECT_FALSE(WizardText(table[i].Id).empty()) << i; }
  }
  EXPECT_EQ(WizardText(TextId::ButtonReStart), "Erneu&t starten");
  // The text ends in a full stop and three blanks, which trimming the table's strings would lose.
  EXPECT_EQ(WizardText(TextId::UpdateExplanation).substr(WizardText(TextId::UpdateExplanation).size() - 4), ".   ");
}

} // namespace
} // namespace plu
