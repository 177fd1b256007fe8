#pragma once
// What a form designer offers the containers while they are edited: an error message box with
// an OK button and a file-open dialog. No designer is built, so both are replaceable hooks;
// by default the box shows nothing and the dialog is cancelled.

#include <functional>
#include <optional>
#include <string>

namespace plu {

struct DesignHooks {
  // Shows Text in a message box with the error symbol and an OK button only.
  std::function<void(const std::string& Text)> ErrorBox;
  // File-open dialog titled Title that accepts only an existing path and file, no filter, no
  // initial folder; the chosen file, or nothing when the user cancels.
  std::function<std::optional<std::string>(const std::string& Title)> OpenFileDialog;
};

// Replaces the hooks; returns the ones used before.
DesignHooks SetDesignHooks(DesignHooks hooks);
const DesignHooks& CurrentDesignHooks();

} // namespace plu
