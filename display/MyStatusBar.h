// The main window's status bar: six fields, with a progress gauge in the last
// field (which holds no text) that starts hidden. The activity field (1) is
// the widest, so that the texts of a run are readable whole.
#pragma once

#include <wx/dc.h>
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

  // The fields that show a file name or path (project, design, code
  // outputs): a text too long for its field shows its end, where the file's
  // name is; the other fields show their start.
  static bool ShowsEnd(int field) { return field >= 2 && field <= 4; }
  // The text field shows now, shortened with an ellipsis to its width.
  wxString ShownText(int field);

 protected:
  void DrawFieldText(wxDC& dc, const wxRect& rect, int field, int textHeight) override;
  void DrawField(wxDC& dc, int field, int textHeight) override;
  void DoUpdateStatusText(int field) override;

 private:
  // The text of field in the room it has, measured in dc's font.
  wxString FitText(int field, const wxDC& dc, int room) const;
  // The room for the text of a field of width w.
  int TextRoom(int field, int w) const;

  wxDECLARE_EVENT_TABLE();
};

}  // namespace yol
