#pragma once
// Every text the wizard window shows, in one table: an identifier and the exact German text.
// The Qt and the Win32 window take their texts from here, in the language chosen at start
// (i18n/Translate.h: the German text is the key of its translation).
// The run's own sentences (status lines and failures) come from update/.
#include <string>

namespace plu {

enum class TextId {
  ApplicationTitle,
  CaptionPrefix,        // followed by the program's version
  VirtualCaptionSuffix, // the virtual edition's mark after the caption
  PageIntroduction,
  PageConnection,
  PageUpdate,
  PageSuccess,
  PageFail,
  IntroductionWelcome,
  OptionUpdateSameVersion,
  OptionFirmwareOnly,
  LanguageSetLabel, // the handheld's language table, below the two options
  IntroductionFooter,
  ConnectionHeading,
  ConnectionStep1,
  ConnectionStep2,
  ConnectionStep3,
  ConnectionFooter,
  UpdateExplanation,
  UpdateProgress,
  UpdateInfoPlaceholder,
  UpdateFooter,
  SuccessText,
  SuccessFooter,
  SuccessLanguages, // "%s": the written table's languages in words
  FailExplanation,
  FailPlaceholder,
  FailFooter,
  ButtonCancel,
  ButtonReStart,
  ButtonStart,
  ButtonNext,
  ButtonClose,
  CloseGuardTitle,
  CloseGuardText,
  UnexpectedError, // followed by what went wrong
  UnknownCause,
  None, // no text
};

// The text of id (UTF-8) in the chosen language; empty for TextId::None.
const std::string& WizardText(TextId id);

// Every entry of the table, in its order, in German (for checks over the whole table).
struct WizardTextEntry {
  TextId Id;
  const char* Text;
};
const WizardTextEntry* WizardTextTable(int& count);

} // namespace plu
