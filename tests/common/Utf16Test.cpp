// The program's one text conversion, UTF-8 <-> UTF-16, with what it makes of broken text.
#include <gtest/gtest.h>

#include <string>

#include "common/Utf16.h"

namespace {

// Runs one table of texts for each direction of the conversion, then sends the well-formed entries
// of the first table there and back. Broken input is expected to turn into U+FFFD while the text
// around it survives. On Windows the same tables also check the std::wstring forms.
struct FromUtf8Case {
  const char* name;
  std::string utf8;
  std::u16string utf16;
};

// A valid start that is cut short gives one U+FFFD (E2 82), while bytes that can never form a
// character give one each: C0 AF two, F4 90 80 80 four. Literals are split where the next letter
// would be read as a hex digit of the escape.
const FromUtf8Case kFromUtf8[] = {
    {"Empty", "", u""},
    {"Ascii", "PL_Update 1.05", u"PL_Update 1.05"},
    {"Umlauts",
     "R\xC3\xBC"
     "ckmelder-Buchse \xC3\xA4\xC3\xB6\xC3\x9F",
     u"R\u00FCckmelder-Buchse \u00E4\u00F6\u00DF"},
    {"ThreeBytes", "\xE2\x82\xAC 5", u"\u20AC 5"},
    {"SurrogatePair", "a\xF0\x9F\x9A\x82z", u"a\xD83D\xDE82z"},
    {"LastCodePoint", "\xF4\x8F\xBF\xBF", u"\xDBFF\xDFFF"},
    {"NoLeadByte",
     "a\xFF"
     "b",
     u"a\uFFFDb"},
    {"LoneContinuation",
     "\x80"
     "b",
     u"\uFFFDb"},
    {"CutShortAtTheEnd", "ab\xE2\x82", u"ab\uFFFD"},
    {"CutShortBeforeText",
     "\xE2\x82"
     "A",
     u"\uFFFDA"},
    {"LeadBeforeLastByte",
     "\xE2"
     "A",
     u"\uFFFDA"},
    {"Overlong",
     "\xC0\xAF"
     "x",
     u"\uFFFD\uFFFDx"},
    {"OverlongThreeBytes", "\xE0\x80\xAF", u"\uFFFD\uFFFD\uFFFD"},
    {"EncodedSurrogate", "\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},
    {"PastLastCodePoint", "\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},
    {"NulKept", std::string("a\0b", 3), std::u16string(u"a\0b", 3)},
};

struct ToUtf8Case {
  const char* name;
  std::u16string utf16;
  std::string utf8;
};

// Only a high surrogate followed by a low one makes a pair: D83D DE82 is U+1F682, four bytes in
// UTF-8, but swapped they give two U+FFFD.
const ToUtf8Case kToUtf8[] = {
    {"Empty", u"", ""},
    {"Ascii", u"railHUBneo", "railHUBneo"},
    {"Umlauts", u"Gr\u00FC\u00DFe",
     "Gr\xC3\xBC\xC3\x9F"
     "e"},
    {"SurrogatePair", u"\xD83D\xDE82", "\xF0\x9F\x9A\x82"},
    {"LoneHighAtTheEnd", u"a\xD800", "a\xEF\xBF\xBD"},
    {"LoneHighBeforeText", u"\xD800z", "\xEF\xBF\xBDz"},
    {"LoneLow", u"\xDC00z", "\xEF\xBF\xBDz"},
    {"PairTheWrongWayRound", u"\xDE82\xD83D", "\xEF\xBF\xBD\xEF\xBF\xBD"},
};

TEST(Utf16, FromUtf8) {
  for (const auto& c : kFromUtf8) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(plu::Utf8ToUtf16(c.utf8), c.utf16);
#ifdef _WIN32
    // wchar_t is 16 bits wide on Windows, so copying unit by unit keeps surrogate pairs intact.
    EXPECT_EQ(plu::Utf8ToWide(c.utf8), std::wstring(c.utf16.begin(), c.utf16.end()));
#endif
  }
}

TEST(Utf16, ToUtf8) {
  for (const auto& c : kToUtf8) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(plu::Utf16ToUtf8(c.utf16), c.utf8);
#ifdef _WIN32
    EXPECT_EQ(plu::WideToUtf8(std::wstring(c.utf16.begin(), c.utf16.end())), c.utf8);
#endif
  }
}

TEST(Utf16, WellFormedTextComesBackUnchanged) {
  for (const auto& c : kFromUtf8) {
    // A replaced byte cannot be recovered: FF would come back as EF BF BD.
    if (c.utf16.find(u'\uFFFD') != std::u16string::npos) continue;
    SCOPED_TRACE(c.name);
    EXPECT_EQ(plu::Utf16ToUtf8(plu::Utf8ToUtf16(c.utf8)), c.utf8);
  }
}

} // namespace
