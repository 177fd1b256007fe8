#include "app/core/WizardDesign.h"

namespace plu::design {
namespace {

using enum Kind;
using enum Colour;
using P = WizardPage;

constexpr Page kPages[] = {
    {P::Introduction, "TabSheetIntroduction", TextId::PageIntroduction, "ImageIntroduction", Picture::Handshake},
    {P::Connection, "TabSheetConnection", TextId::PageConnection, "ImageConnection", Picture::Flasks},
    {P::Update, "TabSheetUpdate", TextId::PageUpdate, "ImageUpdate", Picture::IndustrialPlant},
    {P::Success, "TabSheetSuccess", TextId::PageSuccess, "ImageSuccess", Picture::GreenTick},
    {P::Fail, "TabSheetFail", TextId::PageFail, "ImageFail", Picture::RedCross},
};

constexpr Control kControls[] = {
    {P::Introduction, Label, "LabelIntroduction", 135, 8, 241, 65, TextId::IntroductionWelcome, Teal, false},
    {P::Introduction, CheckBox, "CheckBoxUpdateSameVersion", 136, 60, 233, 17, TextId::OptionUpdateSameVersion,
     WindowText, false},
    {P::Introduction, CheckBox, "CheckBoxFirmwareOnly", 136, 80, 233, 17, TextId::OptionFirmwareOnly, WindowText,
     false},
    // Which of the six language tables the handheld gets: below the options and the picture, across
    // the page, so that four language names fit in every language of the window.
    {P::Introduction, Label, "LabelLanguageSet", 8, 101, 369, 17, TextId::LanguageSetLabel, WindowText, false},
    {P::Introduction, ComboBox, "ComboBoxLanguageSet", 8, 119, 369, 21, TextId::None, WindowText, false},
    {P::Introduction, Label, nullptr, 8, 144, 370, 41, TextId::IntroductionFooter, Navy, false},
    // A build that carries stand-ins says so, in one line below the footer (its text comes from
    // update/StandInData.h).
    {P::Introduction, Label, "LabelStandIn", 8, 186, 369, 17, TextId::None, Red, true},

    {P::Connection, Label, nullptr, 136, 8, 241, 17, TextId::ConnectionHeading, Teal, false},
    {P::Connection, Label, nullptr, 136, 32, 241, 41, TextId::ConnectionStep1, WindowText, false},
    {P::Connection, Label, "Label2", 135, 80, 241, 33, TextId::ConnectionStep2, WindowText, false},
    {P::Connection, Label, "Label1", 135, 114, 241, 17, TextId::ConnectionStep3, WindowText, false},
    {P::Connection, Label, nullptr, 8, 144, 369, 41, TextId::ConnectionFooter, Navy, false},

    {P::Update, Label, nullptr, 136, 8, 241, 57, TextId::UpdateExplanation, Teal, false},
    {P::Update, SizedLabel, "LabelUpdate", 136, 70, 0, 0, TextId::UpdateProgress, WindowText, true},
    {P::Update, ProgressBar, "ProgressBarUpdate", 136, 84, 241, 16, TextId::None, WindowText, true},
    {P::Update, Label, "LabelUpdateInfo", 8, 104, 369, 33, TextId::UpdateInfoPlaceholder, WindowText, false},
    {P::Update, Label, nullptr, 8, 144, 369, 41, TextId::UpdateFooter, Navy, false},

    {P::Success, Label, "LabelSuccess", 136, 8, 241, 89, TextId::SuccessText, Teal, false},
    // The languages the handheld now speaks, when the run wrote the table.
    {P::Success, Label, "LabelSuccessLanguages", 136, 100, 241, 41, TextId::None, WindowText, true},
    {P::Success, Label, nullptr, 8, 144, 369, 41, TextId::SuccessFooter, Navy, false},

    {P::Fail, Label, "LabelFailAdvice", 136, 8, 241, 57, TextId::FailExplanation, Teal, false},
    {P::Fail, Label, "LabelFail", 136, 80, 241, 49, TextId::FailPlaceholder, Red, false},
    {P::Fail, Label, "LabelFailInfo", 8, 144, 369, 41, TextId::FailFooter, Navy, false},
    // Why a station that was found could not be opened: under the one-line "Es wurde keine
    // railHUBneo gefunden", across the page below the picture; shown only then.
    {P::Fail, Label, "LabelFailCause", 8, 98, 369, 45, TextId::None, Red, true},
};

constexpr Button kButtons[] = {
    {WizardButton::Cancel, "BitBtnCancel", 8, TextId::ButtonCancel, Glyph::Cancel, false},
    {WizardButton::ReStart, "BitBtnReStart", 144, TextId::ButtonReStart, Glyph::Arrow, true},
    {WizardButton::Next, "BitBtnNext", 280, TextId::ButtonStart, Glyph::Arrow, true},
    {WizardButton::Close, "BitBtnClose", 280, TextId::ButtonClose, Glyph::Door, false},
};

} // namespace

Rgb ColourValue(Colour colour) {
  switch (colour) {
  case Teal: return kTeal;
  case Navy: return kNavy;
  case Red: return kRed;
  case WindowText: break;
  }
  return Rgb{0, 0, 0};
}

std::span<const Page> Pages() { return kPages; }
std::span<const Control> Controls() { return kControls; }
std::span<const Button> Buttons() { return kButtons; }
const Page& PageOf(WizardPage page) { return kPages[static_cast<int>(page)]; }
const Button& ButtonOf(WizardButton button) { return kButtons[static_cast<int>(button)]; }

} // namespace plu::design
