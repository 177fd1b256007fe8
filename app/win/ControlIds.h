#pragma once
// The child windows' control IDs of the wizard window: what WM_COMMAND carries and what a
// program outside (an accessibility tool, the tests' driver) finds a control by.
namespace plu::win {

inline constexpr unsigned short kButtonId = 100;  // + the button's place in plu::WizardButton
inline constexpr unsigned short kControlId = 200; // + the control's index in plu::design::Controls()
inline constexpr unsigned short kHeaderId = 300;  // the header band's caption (LabelPageControl)

} // namespace plu::win
