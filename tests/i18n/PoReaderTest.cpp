// The .po reader: what it takes from a catalogue, and the line it names for each fault.
#include <gtest/gtest.h>

#include "i18n/PoReader.h"

namespace {

using plu::i18n::PoCatalogue;
using plu::i18n::ReadPo;

TEST(PoReaderTest, ReadsEntriesFlagsContinuationsAndEscapes) {
  const char* text =
      "# a comment\n"
      "msgid \"\"\n"
      "msgstr \"\"\n"
      "\"Language: nl\\n\"\n"
      "\n"
      "#, c-format\n"
      "msgid \"\"\n"
      "\"Fehler beim Schreiben \"\n"
      "\"von Segment %d!\"\n"
      "msgstr \"Fout bij het schrijven van segment %d!\"\n"
      "\n"
      "#, fuzzy\n"
      "msgid \"Abbrechen\"\n"
      "msgstr \"Annuleren\"\n"
      "#: somewhere\n"
      "msgctxt \"button\"\n"
      "msgid \"Im \\\"Moment\\\"\\rjetzt\\\\\"\n"
      "msgstr \"\"\n";
  PoCatalogue c;
  std::string error;
  ASSERT_TRUE(ReadPo(text, c, error)) << error;
  EXPECT_EQ(c.Header, "Language: nl\n");
  ASSERT_EQ(c.Entries.size(), 3u);
  EXPECT_EQ(c.Entries[0].Id, "Fehler beim Schreiben von Segment %d!");
  EXPECT_EQ(c.Entries[0].Text, "Fout bij het schrijven van segment %d!");
  EXPECT_TRUE(c.Entries[0].CFormat);
  EXPECT_FALSE(c.Entries[0].Fuzzy);
  EXPECT_EQ(c.Entries[0].Line, 7);
  EXPECT_TRUE(c.Entries[1].Fuzzy);
  EXPECT_FALSE(c.Entries[1].CFormat);
  EXPECT_EQ(c.Entries[2].Context, "button");
  EXPECT_EQ(c.Entries[2].Id, "Im \"Moment\"\rjetzt\\");
  EXPECT_EQ(c.Entries[2].Text, "");
}

TEST(PoReaderTest, NamesTheLineOfEachFault) {
  struct Case {
    const char* name;
    const char* text;
    const char* error;
  };
  const Case cases[] = {
      {"msgstr missing", "msgid \"a\"\n\nmsgid \"b\"\nmsgstr \"B\"\n", "line 2: an entry needs both msgid and msgstr"},
      {"unquoted", "msgid a\nmsgstr \"\"\n", "line 1: a quoted string was expected"},
      {"open quote", "msgid \"a\nmsgstr \"\"\n", "line 1: a quoted string was expected"},
      {"bare quote inside", "msgid \"a\"b\"\nmsgstr \"\"\n", "line 1: a quote inside a string must be escaped"},
      {"unknown escape", "msgid \"a\\q\"\nmsgstr \"\"\n", "line 1: unknown escape \\q"},
      {"trailing backslash", "msgid \"a\\\"\nmsgstr \"\"\n", "line 1: the string ends in a backslash"},
      {"plural", "msgid \"a\"\nmsgid_plural \"as\"\nmsgstr[0] \"\"\n", "line 2: plural forms are not used by this program"},
      {"stray string", "\"text\"\n", "line 1: a string without its keyword"},
      {"msgstr first", "msgstr \"x\"\n", "line 1: msgstr without its msgid"},
      {"twice", "msgid \"a\"\nmsgstr \"1\"\n\nmsgid \"a\"\nmsgstr \"2\"\n", "line 4: msgid \"a\" appears twice"},
      {"unknown keyword", "msgfoo \"a\"\n", "line 1: unknown keyword"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PoCatalogue catalogue;
    catalogue.Header = "kept";
    std::string error;
    EXPECT_FALSE(ReadPo(c.text, catalogue, error));
    EXPECT_EQ(error, c.error);
    EXPECT_EQ(catalogue.Header, "kept") << "a refused catalogue leaves the result alone";
  }
}

TEST(PoReaderTest, TakesCrLfAByteOrderMarkAndNoFinalNewline) {
  PoCatalogue c;
  std::string error;
  ASSERT_TRUE(ReadPo("\xEF\xBB\xBFmsgid \"a\"\r\nmsgstr \"b\"", c, error)) << error;
  ASSERT_EQ(c.Entries.size(), 1u);
  EXPECT_EQ(c.Entries[0].Text, "b");
}

TEST(PoReaderTest, RefusesAnOverlongText) {
  std::string text = "msgid \"a\"\nmsgstr \"\"\n";
  for (int i = 0; i < 40; ++i) text += "\"" + std::string(2000, 'x') + "\"\n";
  PoCatalogue c;
  std::string error;
  EXPECT_FALSE(ReadPo(text, c, error));
  EXPECT_NE(error.find("too long"), std::string::npos) << error;
}

} // namespace
