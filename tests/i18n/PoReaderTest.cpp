// The .po reader: what it takes from a catalogue, and the line it names for each fault.
#include <gtest/gtest.h>

#include "i18n/PoReader.h"

namespace {

using plu::i18n::PoCatalogue;
using plu::i18n::ReadPo;

// Each test hands ReadPo a small catalogue written as a C++ string and looks at the PoCatalogue or
// the error text that comes back. Good input must return true and fill Header and Entries; refused
// input must return false with one message that starts with the line at fault. Line numbers count
// from 1 in the text as the reader sees it, so every "\n" in a literal moves the expected number
// on by one.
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
  // The text holds four msgid entries, but the one with the empty msgid goes to Header and is not
  // counted here. The last entry has an empty msgstr and is still kept.
  ASSERT_EQ(c.Entries.size(), 3u);
  EXPECT_EQ(c.Entries[0].Id, "Fehler beim Schreiben von Segment %d!");
  EXPECT_EQ(c.Entries[0].Text, "Fout bij het schrijven van segment %d!");
  EXPECT_TRUE(c.Entries[0].CFormat);
  EXPECT_FALSE(c.Entries[0].Fuzzy);
  EXPECT_EQ(c.Entries[0].Line, 7);
  EXPECT_TRUE(c.Entries[1].Fuzzy);
  // Flags hold for the next entry only; the c-format of the entry before must not carry over to
  // this one.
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
      {"plural without forms", "msgid \"a\"\nmsgid_plural \"as\"\nmsgstr \"\"\n",
       "line 3: a plural entry needs msgstr[0], msgstr[1], ..."},
      {"forms out of order", "msgid \"a\"\nmsgid_plural \"as\"\nmsgstr[1] \"\"\n", "line 3: msgstr[] out of order"},
      {"forms without plural", "msgid \"a\"\nmsgstr[0] \"\"\n", "line 2: msgstr[] without msgid_plural"},
      {"a form after msgstr", "msgid \"a\"\nmsgstr \"A\"\nmsgstr[1] \"\"\n", "line 3: msgstr[] without msgid_plural"},
      {"plural twice", "msgid \"a\"\nmsgid_plural \"as\"\nmsgid_plural \"as\"\n",
       "line 3: msgid_plural must follow its msgid"},
      {"seven forms",
       "msgid \"a\"\nmsgid_plural \"as\"\nmsgstr[0] \"\"\nmsgstr[1] \"\"\nmsgstr[2] \"\"\nmsgstr[3] \"\"\nmsgstr[4] "
       "\"\"\n"
       "msgstr[5] \"\"\nmsgstr[6] \"\"\n",
       "line 9: too many plural forms"},
      {"stray string", "\"text\"\n", "line 1: a string without its keyword"},
      {"msgstr first", "msgstr \"x\"\n", "line 1: msgstr without its msgid"},
      {"twice", "msgid \"a\"\nmsgstr \"1\"\n\nmsgid \"a\"\nmsgstr \"2\"\n", "line 4: msgid \"a\" appears twice"},
      {"unknown keyword", "msgfoo \"a\"\n", "line 1: unknown keyword"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PoCatalogue catalogue;
    // An empty Header would look the same whether it was left alone or cleared, so a value is put
    // in first.
    catalogue.Header = "kept";
    std::string error;
    EXPECT_FALSE(ReadPo(c.text, catalogue, error));
    EXPECT_EQ(error, c.error);
    EXPECT_EQ(catalogue.Header, "kept") << "a refused catalogue leaves the result alone";
  }
}

TEST(PoReaderTest, ReadsPluralEntriesWithTheirForms) {
  const char* text =
      "msgid \"\"\n"
      "msgstr \"Plural-Forms: nplurals=2; plural=(n > 1);\\n\"\n"
      "\n"
      "#, c-format\n"
      "msgid \"%d segment\"\n"
      "msgid_plural \"%d \"\n"
      "\"segments\"\n"
      "msgstr[0] \"%d segment\"\n"
      "msgstr[1] \"%d \"\n"
      "\"segments\"\n"
      "msgid \"next\"\n"
      "msgstr \"suivant\"\n";
  PoCatalogue c;
  std::string error;
  ASSERT_TRUE(ReadPo(text, c, error)) << error;
  // No blank line stands before msgid "next"; a new msgid is enough to end a finished entry.
  ASSERT_EQ(c.Entries.size(), 2u);
  EXPECT_EQ(c.Entries[0].Id, "%d segment");
  EXPECT_EQ(c.Entries[0].IdPlural, "%d segments");
  EXPECT_EQ(c.Entries[0].Forms, (std::vector<std::string>{"%d segment", "%d segments"}));
  // A plural entry also has Text, equal to its form 0, so code that knows nothing of plurals still
  // finds a translation.
  EXPECT_EQ(c.Entries[0].Text, "%d segment");
  EXPECT_TRUE(c.Entries[0].CFormat);
  EXPECT_TRUE(c.Entries[1].IdPlural.empty());
  EXPECT_TRUE(c.Entries[1].Forms.empty());
  EXPECT_EQ(c.Entries[1].Text, "suivant");
}

TEST(PoReaderTest, TakesCrLfAByteOrderMarkAndNoFinalNewline) {
  PoCatalogue c;
  std::string error;
  // The hex escape \xBF ends before the m because m is no hex digit; a text starting with a letter
  // from a to f would be drawn into it. The last line has no newline, and its entry must still be
  // stored.
  ASSERT_TRUE(ReadPo("\xEF\xBB\xBFmsgid \"a\"\r\nmsgstr \"b\"", c, error)) << error;
  ASSERT_EQ(c.Entries.size(), 1u);
  EXPECT_EQ(c.Entries[0].Text, "b");
}

TEST(PoReaderTest, RefusesAnOverlongText) {
  std::string text = "msgid \"a\"\nmsgstr \"\"\n";
  // The 40 continuation lines join to one msgstr of 80,000 characters, though no single line has
  // more than 2,003 bytes.
  for (int i = 0; i < 40; ++i) text += "\"" + std::string(2000, 'x') + "\"\n";
  PoCatalogue c;
  std::string error;
  EXPECT_FALSE(ReadPo(text, c, error));
  EXPECT_NE(error.find("too long"), std::string::npos) << error;
}

} // namespace
