// The seams a caller can give explicitly instead of changing the program-wide ones: a random
// generator of its own for encoded lines, and designer hooks of one container.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "firmware/Containers.h"
#include "firmware/DesignHooks.h"
#include "firmware/Random.h"

TEST(ExplicitSeams, EncodingWithItsOwnGeneratorIsRepeatableAndLeavesTheProgramsSequence) {
  const std::string plain = ":10000000C9400000C9400000C9400000C94000002A";
  plu::Random().Seed(11);
  const uint32_t expectedDraw = plu::Random().Below(1000000);

  plu::Random().Seed(11);
  plu::RandomGenerator a(0x5EED), b(0x5EED);
  const std::string first = EncodeLine(plain, a);
  EXPECT_EQ(EncodeLine(plain, b), first);
  EXPECT_EQ(DecodeLine(first), plain);
  EXPECT_EQ(plu::Random().Below(1000000), expectedDraw); // the program's generator was not drawn from
  EXPECT_NE(EncodeLine(plain, a), first);                // the next draws of the own generator differ
}

TEST(ExplicitSeams, ContainerWithItsOwnHooksShowsOnlyThroughThem) {
  std::vector<std::string> programShown, ownShown, ownTitles;
  plu::DesignHooks program;
  program.ErrorBox = [&](const std::string& text) { programShown.push_back(text); };
  const plu::DesignHooks old = plu::SetDesignHooks(program);

  plu::DesignHooks own;
  own.ErrorBox = [&](const std::string& text) { ownShown.push_back(text); };
  own.OpenFileDialog = [&](const std::string& title) -> std::optional<std::string> {
    ownTitles.push_back(title);
    return std::nullopt;
  };
  TStringContainer withOwn, withProgram;
  withOwn.SetDesignHooks(&own);
  withOwn.SetDesigning(true);
  withProgram.SetDesigning(true);
  withOwn.SetFileName("a.hex");
  withOwn.SetDoOpenFile(OpenFileNow);
  withProgram.SetLineCount(3);
  plu::SetDesignHooks(old);

  EXPECT_EQ(ownShown,
            std::vector<std::string>{"Wählen Sie DoOpenFile mit einem Doppelklick aus um eine Datei zu laden!"});
  EXPECT_EQ(ownTitles, std::vector<std::string>{"Datei öffnen"});
  EXPECT_EQ(programShown, std::vector<std::string>{"Dies ist eine Nur-Lese Eigenschaft!"});
}
