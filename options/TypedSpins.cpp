#include "options/TypedSpins.h"

#include "seam/Display.h"

#include <wx/spinctrl.h>

#include <climits>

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

void TypedSpins::Add(wxSpinCtrl* spin, const wxString& label, SpinRange range,
                     std::function<void(int)> taken) {
  Entry entry;
  entry.spin = spin;
  entry.label = label;
  entry.range = range;
  entry.taken = std::move(taken);
  entry.last = spin->GetValue();
  entries_.push_back(std::move(entry));
  const size_t index = entries_.size() - 1;
  spin->Bind(wxEVT_KILL_FOCUS, [this, index, alive = alive_](wxFocusEvent& event) {
    if (*alive) {
      Entry& e = entries_[index];
      const wxString text = e.hasTyped ? e.typed : e.spin->GetTextValue();
      e.hasTyped = false;
      Judge(e, text, true);
    }
    event.Skip();
  });
  spin->Bind(wxEVT_KEY_DOWN, [this, index, alive = alive_](wxKeyEvent& event) {
    if (*alive) {
      Entry& e = entries_[index];
      // The arrow keys step the value: what was typed before is replaced.
      const int key = event.GetKeyCode();
      const bool steps = key == WXK_UP || key == WXK_DOWN || key == WXK_PAGEUP ||
                         key == WXK_PAGEDOWN || key == WXK_NUMPAD_UP || key == WXK_NUMPAD_DOWN;
      if (steps) e.hasTyped = false;
      e.keyed = !steps;
    }
    event.Skip();
  });
  // So do the arrow buttons.
  spin->Bind(wxEVT_LEFT_DOWN, [this, index, alive = alive_](wxMouseEvent& event) {
    if (*alive) entries_[index].hasTyped = false;
    event.Skip();
  });
  spin->Bind(wxEVT_TEXT, [this, index, alive = alive_](wxCommandEvent& event) {
    if (*alive && entries_[index].keyed) {
      Entry& e = entries_[index];
      e.keyed = false;
      e.typed = event.GetString();
      e.hasTyped = true;
    }
    event.Skip();
  });
  // The arrows and the arrow keys change the value without any text typed.
  spin->Bind(wxEVT_SPINCTRL, [this, index, alive = alive_](wxSpinEvent& event) {
    // A change while a typed text waits to be judged is the toolkit
    // bringing that text into the range, which is not a value taken.
    if (*alive && !entries_[index].hasTyped) entries_[index].last = event.GetPosition();
    event.Skip();
  });
}

bool TypedSpins::Judge(Entry& e, const wxString& text, bool later) {
  int value = 0;
  if (TypedSpinValue(text, e.range, &value)) {
    // The control's own value follows its text, also where the toolkit
    // would only read the text later.
    if (e.spin->GetValue() != value || text != wxString::Format("%d", value))
      e.spin->SetValue(value);
    e.last = value;
    if (e.taken) e.taken(value);
    return true;
  }
  const wxString box = TypedSpinRefusal(e.label, text, e.range);
  // The last value taken stands again.
  e.spin->SetValue(e.last);
  if (e.taken) e.taken(e.last);
  if (!later) {
    Show().MessageBox(box);
    return false;
  }
  // A modal box does not open inside the focus change itself.
  refusalPending_ = true;
  e.spin->CallAfter([this, box, alive = alive_] {
    if (!*alive) return;
    refusalPending_ = false;
    Show().MessageBox(box);
  });
  return false;
}

void TypedSpins::Took(wxSpinCtrl* spin, int value) {
  for (Entry& e : entries_)
    if (e.spin == spin) e.last = value;
}

bool TypedSpins::CheckAll() {
  if (refusalPending_) return false;
  for (Entry& e : entries_)
    if (!Judge(e, e.spin->GetTextValue(), false)) return false;
  return true;
}

}  // namespace yol
