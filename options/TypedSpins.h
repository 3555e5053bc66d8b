// Typed values in spin controls: the text typed into a spin control is left
// as typed while the user types, and judged when the focus leaves the
// control or the dialog's OK is pressed. A whole number within the control's
// range is taken; anything else is refused with a box naming the field, the
// text and the range, and the control shows its last value again.
#pragma once

#include "options/OptionsLogic.h"

#include <wx/string.h>

#include <functional>
#include <memory>
#include <vector>

class wxSpinCtrl;

namespace yol {

// The value a spin control's text stands for: a whole decimal number
// (blanks around it and a sign allowed) within range. False otherwise.
bool TypedSpinValue(const wxString& text, SpinRange range, int* value);
// The box for a text that TypedSpinValue refuses.
wxString TypedSpinRefusal(const wxString& label, const wxString& text, SpinRange range);

class TypedSpins {
 public:
  TypedSpins() = default;
  // The controls may outlive the watch (they go with their window): their
  // handlers then do nothing.
  ~TypedSpins() { *alive_ = false; }
  TypedSpins(const TypedSpins&) = delete;
  TypedSpins& operator=(const TypedSpins&) = delete;

  // Watches spin (labelled label, with range); taken is called with every
  // value the control takes from its text when the focus leaves it, and with
  // the value it shows again after a refusal.
  void Add(wxSpinCtrl* spin, const wxString& label, SpinRange range,
           std::function<void(int)> taken = {});
  // The code set spin to value (a value the control took).
  void Took(wxSpinCtrl* spin, int value);
  // For OK: judges every control's text as the focus leaving would. False,
  // after the box, at the first text refused, and while the box of a text
  // refused as the focus left (by a click on OK itself) is still to come.
  bool CheckAll();

 private:
  struct Entry {
    wxSpinCtrl* spin = nullptr;
    wxString label;
    SpinRange range{0, 0};
    std::function<void(int)> taken;
    int last = 0;  // the last value taken
    // The toolkit brings the text into the range itself as the focus
    // leaves, before the focus change is reported: the text as the user
    // last typed it (a change that follows a key) is kept to be judged.
    bool keyed = false;
    bool hasTyped = false;
    wxString typed;
  };
  // Takes the control's text or refuses it; the box now or after the
  // focus change.
  bool Judge(Entry& entry, const wxString& text, bool later);

  std::vector<Entry> entries_;
  bool refusalPending_ = false;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace yol
