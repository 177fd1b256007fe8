#pragma once
// The program's texts in the user's language. German is the source: every German text of the
// program is looked up in the catalogue of the chosen language (po/), compiled in at build
// time. A German or C/POSIX locale keeps the German texts unchanged; a language without a
// catalogue gets English.
//
// Formatted messages are found by their template ("Fehler beim Schreiben von Segment %d!"): the
// numbers and words in the German message are taken out and put into the translation at its
// own placeholders, so a translation may reorder them ("%2$s ... %1$s").
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace plu {

// Chooses the catalogue for a locale name or language code ("nl_NL.UTF-8", "pt_BR", "fr", "de",
// "C"). Call it once at program start, before the first text is looked up.
void SetLanguage(std::string_view locale);

// The language chosen: "de" for German and the C locale, else the catalogue's code.
const std::string& CurrentLanguage();

// The language codes that have a catalogue, in the build's order.
std::vector<std::string> CatalogueLanguages();

// The code a locale name stands for: "de" for German, C and POSIX, a catalogue's code, or "en"
// for a language without one.
std::string LanguageForLocale(std::string_view locale);

// The text in the chosen language; the German text itself where there is no translation.
// A message of several lines is translated line by line.
std::string Localize(std::string_view german);

// plutool's own texts, whose source is English: the text in the chosen language, from the
// catalogues of po/plutool/ ("de" has one too). The C and POSIX locales, English and a language
// without a catalogue keep the English text. Composed messages are found by their template
// like Localize's, and the texts a template's %s took are looked up in turn, so that
// "detail: %s" carries a translated reason.
std::string LocalizeTool(std::string_view english);

// The form of plutool's own text for a count, in the chosen language (as ngettext): the
// template is then filled by FormatText.
std::string LocalizeToolPlural(std::string_view singular, std::string_view plural, uint64_t n);

// The source text's form for a count, for a message composed now and looked up later: both
// source languages, German and English, take the singular for 1 alone. The looked-up message
// finds its plural entry by either form, and takes the count from its first %d.
std::string PluralText(std::string_view singular, std::string_view plural, uint64_t n);

// The language codes that have a catalogue of plutool's own texts.
std::vector<std::string> ToolCatalogueLanguages();

// Replaces the placeholders of a template with the arguments, which are given as text: %s (a
// text), %d (a decimal number), %x (hexadecimal digits), each also with a position ("%2$s",
// counted from 1); %% is a "%". A placeholder without its argument stays as it is.
std::string FormatText(std::string_view templ, const std::vector<std::string>& args);

// The placeholders of a template in order, as their kinds with positions ("1s", "2d"); for the
// checks of the catalogues.
std::vector<std::string> Placeholders(std::string_view templ);

} // namespace plu

// Marks a German text for the catalogues' template (po/PL_Update.pot); it stays the text itself.
#define N_(text) text
// Marks an English text of plutool for its template (po/plutool/plutool.pot), to be looked up
// with LocalizeTool where it is shown; it stays the text itself.
#define T_(text) text
