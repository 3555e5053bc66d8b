/*
 * Keeps each row's last number beside the display's progress view, opened with or without Cancel;
 * both setters check the index against the stored rows before touching the view.
 */
#include "engine/services/Progress.h"

namespace yol {

Progress::Progress(const wxString& caption, const std::vector<wxString>& labels, bool cancellable)
    : values_(labels.size(), 0.0),
      view_(cancellable ? Show().OpenCancellableProgress(caption, labels)
                        : Show().OpenProgress(caption, labels)) {}

int Progress::SetValue(int index, double value) {
  if (index < 0 || index >= Count()) {
    Show().MessageBox("Error: requested illegal entry in Progress dialog");
    return 0;
  }
  // Only SetValue records the number, so Value(index) reports the last SetValue even after SetText
  // has replaced the shown text.
  values_[index] = value;
  view_->SetText(index, wxString::Format("%g", value));
  return 1;
}

int Progress::SetText(int index, const wxString& text) {
  if (index < 0 || index >= Count()) {
    Show().MessageBox("Error: requested illegal entry in Progress dialog");
    return 0;
  }
  view_->SetText(index, text);
  return 1;
}

}  // namespace yol
