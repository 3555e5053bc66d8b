// Typed values in spin controls: the text typed into a spin control is left
// as typed, and judged when the focus moves on to another control of the
// dialog or the dialog's OK is pressed. A whole number within the control's
// range is taken; anything else is refused once, with a box naming the
// field, the text and the range, and the text stays for the user to correct.
#pragma once

#include "options/OptionsLogic.h"

#include <wx/spinctrl.h>
#include <wx/string.h>

#include <functional>
#include <memory>
#include <vector>

namespace yol {

// The value a spin control's text stands for: a whole decimal number
// (blanks around it and a sign allowed) within range. False otherwise.
bool TypedSpinValue(const wxString& text, SpinRange range, int* value);
// The box for a text that TypedSpinValue refuses.
wxString TypedSpinRefusal(const wxString& label, const wxString& text, SpinRange range);

// A spin control whose text the toolkit leaves alone while it is not a value
// of the control: GTK would otherwise bring it into the range (45 becomes 30)
// or back to the last value whenever it reads the text (the focus leaving,
// Enter, an arrow). Such a text leaves the control's value as it was; the
// arrows step from that value and replace the text.
class TypedSpinCtrl : public wxSpinCtrl {
 public:
  TypedSpinCtrl(wxWindow* parent, wxWindowID id, long style, SpinRange range, int initial);

  // Sets the value and shows it, in place of any text typed.
  void SetValue(int value);
  SpinRange Range() const { return SpinRange{GetMin(), GetMax()}; }

#ifdef __WXGTK__
  GTKInputResult GTKInput(double* value) const override;
  bool GTKOutput(wxString* text) const override;

 private:
  // The value the control keeps while its text is refused.
  mutable double kept_ = 0;
  mutable bool keeping_ = false;
  bool showValue_ = false;
#endif
};

class TypedSpins {
 public:
  TypedSpins() = default;
  // The controls may outlive the watch (they go with their window): their
  // handlers then do nothing.
  ~TypedSpins() { *alive_ = false; }
  TypedSpins(const TypedSpins&) = delete;
  TypedSpins& operator=(const TypedSpins&) = delete;

  // Watches spin (labelled label); taken is called with every value the
  // control takes from its text when the focus leaves it.
  void Add(TypedSpinCtrl* spin, const wxString& label, std::function<void(int)> taken = {});
  // For OK: judges every control's text as the focus leaving would. False,
  // after the box, at the first text refused, and while the box of a text
  // refused as the focus left (by a click on OK itself) is still to come.
  bool CheckAll();

 private:
  struct Entry {
    TypedSpinCtrl* spin = nullptr;
    wxString label;
    std::function<void(int)> taken;
  };
  // Takes the control's text or refuses it; the box now or, when the focus
  // is changing, once the change is over.
  bool Judge(Entry& entry, bool later);
  void ShowRefusal(const wxString& box);

  std::vector<Entry> entries_;
  bool refusalPending_ = false;
  // A refusal's box is open: the focus it takes from the control is no
  // leaving to judge again.
  bool boxOpen_ = false;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace yol
