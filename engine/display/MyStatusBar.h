// The main window's status bar: six fields, field 0 twice as wide as each of
// the others, with a progress gauge laid over field 0 that starts hidden.
#pragma once

#include <wx/gauge.h>
#include <wx/statusbr.h>

namespace yol {

class MyStatusBar : public wxStatusBar {
 public:
  explicit MyStatusBar(wxWindow* parent);
  ~MyStatusBar() override;

  void OnSize(wxSizeEvent& event);

  static const int widths[6];

  // The progress gauge (range 100, hidden until a run shows it); owned by the bar.
  wxGauge* gauge = nullptr;

 private:
  // The rectangle of field 0 less two pixels on every side.
  wxRect GaugeRect() const;

  wxDECLARE_EVENT_TABLE();
};

}  // namespace yol
