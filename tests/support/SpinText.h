// Puts text into a spin control's entry as typing leaves it: the toolkit's
// own setter would bring it into the control's range at once.
#pragma once

#include <gtest/gtest.h>
#include <wx/spinctrl.h>

#include <dlfcn.h>

namespace yol::test {

inline void SetSpinText(wxSpinCtrl* spin, const char* text) {
  // The control is the toolkit's entry widget, reached through the dynamic
  // linker (its headers are no part of the build).
  using SetText = void (*)(void*, const char*);
  auto setText = reinterpret_cast<SetText>(dlsym(RTLD_DEFAULT, "gtk_entry_set_text"));
  ASSERT_NE(setText, nullptr);
  setText(spin->GetHandle(), text);
}

}  // namespace yol::test
