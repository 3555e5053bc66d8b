// The main window's status bar: six fields, with a progress gauge in the last
// field (which holds no text) that starts hidden. The activity field (1) is
// the widest, so that the texts of a run are readable whole.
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
  // The field the gauge fills; no text is written there.
  static constexpr int kGaugeField = 5;

  // The progress gauge (range 100, hidden until a run shows it); owned by the bar.
  wxGauge* gauge = nullptr;

  // The rectangle of the gauge field less two pixels on every side.
  wxRect GaugeRect() const;

 private:
  wxDECLARE_EVENT_TABLE();
};

}  // namespace yol
