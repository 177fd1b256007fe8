// The version decision of an update: every combination of versions and options.
#include <gtest/gtest.h>

#include "update/VersionRules.h"

namespace {

using plu::DecideVersion;
using plu::UpdateOptions;
using plu::VersionDecision;
using plu::VersionVerdict;

// The options are filled in by position, so {true, false} means same version without firmware
// only.
struct Case {
  const char* name;
  std::optional<uint16_t> handheld; // nullopt: answered only in its bootloader
  UpdateOptions options;            // same version, firmware only
  VersionDecision expected;         // verdict, firmware, table
};

TEST(VersionRulesTest, DecisionForEveryVersionAndOption) {
  // The version the program carries; each row is judged against it.
  constexpr uint16_t A = 0x0105;
  const VersionDecision both{VersionVerdict::Update, true, true};
  const VersionDecision firmware{VersionVerdict::Update, true, false};
  const VersionDecision table{VersionVerdict::Update, false, true};
  const VersionDecision newer{VersionVerdict::HandheldNewer, false, false};
  const VersionDecision current{VersionVerdict::AlreadyCurrent, false, false};
  // An equal version needs only the table, unless same version asks for the firmware again.
  // Firmware only takes the table away: with an equal version and no other option nothing is left
  // to write, hence AlreadyCurrent. A handheld in its bootloader has no version to compare and is
  // treated like an older one. A newer one is left alone whatever the options say.
  const Case cases[] = {
      {"older, no option", 0x0104, {false, false}, both},
      {"older, firmware only", 0x0104, {false, true}, firmware},
      {"older, same version", 0x0104, {true, false}, both},
      {"much older", 0x0000, {false, false}, both},
      {"equal, no option", A, {false, false}, table},
      {"equal, same version", A, {true, false}, both},
      {"equal, same version and firmware only", A, {true, true}, firmware},
      {"equal, firmware only", A, {false, true}, current},
      {"newer by one", 0x0106, {false, false}, newer},
      {"newer, all options", 0x1A3F, {true, true}, newer},
      {"newest word", 0xFFFF, {false, false}, newer},
      {"bootloader, no option", std::nullopt, {false, false}, both},
      {"bootloader, firmware only", std::nullopt, {false, true}, firmware},
      {"bootloader, same version and firmware only", std::nullopt, {true, true}, firmware},
  };
  // The members are compared one by one, so a failure tells which part of the decision is wrong
  // and in which row.
  for (const Case& c : cases) {
    const VersionDecision d = DecideVersion(c.handheld, A, c.options);
    EXPECT_EQ(d.Verdict, c.expected.Verdict) << c.name;
    EXPECT_EQ(d.WritesFirmware, c.expected.WritesFirmware) << c.name;
    EXPECT_EQ(d.WritesTable, c.expected.WritesTable) << c.name;
  }
}

TEST(VersionRulesTest, VersionsReadAsTheUserSeesThem) {
  // The high byte is written without a leading zero, the low byte with two digits, both in
  // hexadecimal: 0x0A0B gives VA.0B.
  const std::pair<uint16_t, const char*> cases[] = {{0x0105, "V1.05"},  {0x0102, "V1.02"},  {0x0210, "V2.10"},
                                                    {0x1A3F, "V1A.3F"}, {0x1234, "V12.34"}, {0x0A0B, "VA.0B"},
                                                    {0x0000, "V0.00"},  {0xFFFF, "VFF.FF"}};
  for (const auto& [version, text] : cases) EXPECT_EQ(plu::FormatSoftwareVersion(version), text);
}

} // namespace
