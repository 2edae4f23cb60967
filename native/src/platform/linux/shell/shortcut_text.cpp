/*
 * Formats an accelerator as text: the held modifiers in the fixed order Control, Alt, Shift,
 * Super, each followed by '+', then the key.
 */
#include "platform/linux/shell/shortcut_text.h"

#include <cctype>

namespace wendrel::gtk {

namespace {

// With control and shift held and the names "CTRL" and "SHIFT" this gives "CTRL+SHIFT+"; with none
// held it gives an empty string.
std::string modifiers(const shell::Accelerator& accelerator, const char* control, const char* alt,
                      const char* shift, const char* super) {
  std::string text;
  for (auto [held, name] :
       {std::pair{accelerator.control, control}, std::pair{accelerator.alt, alt},
        std::pair{accelerator.shift, shift}, std::pair{accelerator.super, super}}) {
    if (held) {
      text += name;
      text += '+';
    }
  }
  return text;
}

}  // namespace

std::string describe_accelerator(const shell::Accelerator& accelerator) {
  return modifiers(accelerator, "Control", "Alt", "Shift", "Super") + accelerator.key;
}

std::string keysym_name(const shell::Accelerator& accelerator) {
  std::string key = accelerator.key;
  // Only one-character keys are lowered; longer names such as "F5" stay unchanged.
  if (key.size() == 1) {
    key[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(key[0])));
  }
  return key;
}

std::string portal_trigger(const shell::Accelerator& accelerator) {
  return modifiers(accelerator, "CTRL", "ALT", "SHIFT", "LOGO") + keysym_name(accelerator);
}

}  // namespace wendrel::gtk
