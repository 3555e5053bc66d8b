#include "options/TypedSpins.h"

#include "seam/Display.h"

#include <wx/toplevel.h>

#include <climits>

#ifdef __WXGTK__
#include <dlfcn.h>
#endif

namespace yol {

bool TypedSpinValue(const wxString& text, SpinRange range, int* value) {
  wxString t = text;
  t.Trim(true).Trim(false);
  size_t i = 0;
  bool negative = false;
  if (i < t.length() && (t[i] == '+' || t[i] == '-')) negative = t[i++] == '-';
  if (i == t.length()) return false;
  long long v = 0;
  for (; i < t.length(); ++i) {
    const wxUniChar c = t[i];
    if (c < '0' || c > '9') return false;
    v = v * 10 + (c.GetValue() - '0');
    if (v > INT_MAX) return false;
  }
  if (negative) v = -v;
  if (v < range.lo || v > range.hi) return false;
  *value = static_cast<int>(v);
  return true;
}

wxString TypedSpinRefusal(const wxString& label, const wxString& text, SpinRange range) {
  return wxString::Format("%s: \"%s\" is not a whole number from %d to %d", label, text, range.lo,
                          range.hi);
}

TypedSpinCtrl::TypedSpinCtrl(wxWindow* parent, wxWindowID id, long style, SpinRange range,
                             int initial)
    : wxSpinCtrl(parent, id, wxEmptyString, wxDefaultPosition, wxDefaultSize, style, range.lo,
                 range.hi, initial) {}

void TypedSpinCtrl::SetValue(int value) {
#ifdef __WXGTK__
  showValue_ = true;
  wxSpinCtrl::SetValue(value);
  showValue_ = false;
#else
  wxSpinCtrl::SetValue(value);
#endif
}

#ifdef __WXGTK__
namespace {

// The value GTK's spin button holds, whatever its text says. The toolkit's
// own accessor reads the text, through the very conversion overridden below.
// GTK is reached through the dynamic linker: its headers are no part of the
// build, and the toolkit's library has loaded it.
bool HeldValue(const wxSpinCtrl& spin, double* value) {
  using GetValue = double (*)(void*);
  static const auto getValue =
      reinterpret_cast<GetValue>(dlsym(RTLD_DEFAULT, "gtk_spin_button_get_value"));
  if (!getValue || !spin.GetHandle()) return false;
  *value = getValue(spin.GetHandle());
  return true;
}

}  // namespace

// GTK asks for the number the text stands for (as the focus leaves, on
// Enter, before an arrow steps): a text the control refuses stands for the
// value the control holds, so that nothing changes.
wxSpinCtrl::GTKInputResult TypedSpinCtrl::GTKInput(double* value) const {
  int typed = 0;
  double held = 0;
  if (TypedSpinValue(GetTextValue(), Range(), &typed) || !HeldValue(*this, &held)) {
    keeping_ = false;
    return wxSpinCtrl::GTKInput(value);
  }
  *value = held;
  kept_ = held;
  keeping_ = true;
  return GTKInput_Converted;
}

// GTK then shows the value: while the value is the one kept for a refused
// text, the text stays as typed.
bool TypedSpinCtrl::GTKOutput(wxString* text) const {
  double held = 0;
  int typed = 0;
  if (!showValue_ && keeping_ && HeldValue(*this, &held) && held == kept_ &&
      !TypedSpinValue(GetTextValue(), Range(), &typed)) {
    *text = GetTextValue();
    return true;
  }
  keeping_ = false;
  return wxSpinCtrl::GTKOutput(text);
}
#endif

void TypedSpins::Add(TypedSpinCtrl* spin, const wxString& label, std::function<void(int)> taken) {
  entries_.push_back(Entry{spin, label, std::move(taken)});
  const size_t index = entries_.size() - 1;
  spin->Bind(wxEVT_KILL_FOCUS, [this, index, alive = alive_](wxFocusEvent& event) {
    // The focus also goes while a refusal's box is open, or to another
    // window, and comes back: no leaving of the control.
    wxWindow* to = event.GetWindow();
    if (*alive && !boxOpen_ &&
        (!to || wxGetTopLevelParent(to) == wxGetTopLevelParent(entries_[index].spin)))
      Judge(entries_[index], true);
    event.Skip();
  });
}

bool TypedSpins::Judge(Entry& e, bool later) {
  const wxString text = e.spin->GetTextValue();
  int value = 0;
  if (TypedSpinValue(text, e.spin->Range(), &value)) {
    // The control's own value follows its text, also where the toolkit
    // would only read the text later.
    if (text != wxString::Format("%d", value) || e.spin->GetValue() != value)
      e.spin->SetValue(value);
    if (e.taken) e.taken(value);
    return true;
  }
  const wxString box = TypedSpinRefusal(e.label, text, e.spin->Range());
  // What follows the control's value goes back to the value it still holds.
  if (e.taken) e.taken(e.spin->GetValue());
  if (!later) {
    ShowRefusal(box);
    return false;
  }
  // A modal box does not open inside the focus change itself.
  refusalPending_ = true;
  e.spin->CallAfter([this, box, alive = alive_] {
    if (!*alive) return;
    refusalPending_ = false;
    ShowRefusal(box);
  });
  return false;
}

void TypedSpins::ShowRefusal(const wxString& box) {
  boxOpen_ = true;
  Show().MessageBox(box);
  boxOpen_ = false;
}

bool TypedSpins::CheckAll() {
  if (refusalPending_) return false;
  for (Entry& e : entries_)
    if (!Judge(e, false)) return false;
  return true;
}

}  // namespace yol
