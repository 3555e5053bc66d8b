#include "app/GuiDisplay.h"

#include <wx/clipbrd.h>
#include <wx/frame.h>
#include <wx/log.h>
#include <wx/msgdlg.h>
#include <wx/statusbr.h>
#include <wx/utils.h>

#include <cstdio>

namespace yol {
namespace {
// Until the progress window widget exists, progress goes nowhere.
class NoProgress : public ProgressView {
 public:
  void SetText(int, const wxString&) override {}
};
}  // namespace

void GuiDisplay::MessageBox(const wxString& text) {
  wxMessageBox(text, "Message", wxOK | wxCENTRE);
}

void GuiDisplay::LogLine(const wxString& text) { wxLogMessage("%s", text); }

void GuiDisplay::StandardOutput(const wxString& text) {
  std::fputs(text.mb_str(), stdout);
  std::fflush(stdout);
}

void GuiDisplay::SafeYield() { wxSafeYield(); }

void GuiDisplay::StatusText(int field, const wxString& text) {
  if (frame_ && frame_->GetStatusBar() && field < frame_->GetStatusBar()->GetFieldsCount())
    frame_->SetStatusText(text, field);
}

void GuiDisplay::GaugeRange(int) {}
void GuiDisplay::GaugeValue(int) {}

std::unique_ptr<ProgressView> GuiDisplay::OpenProgress(const wxString&,
                                                       const std::vector<wxString>&) {
  return std::make_unique<NoProgress>();
}

void GuiDisplay::PlotInitialise(int) {}
void GuiDisplay::PlotSetBox(int, double, double, double, double, const wxString&,
                            const wxString&) {}
void GuiDisplay::PlotDrawBox(int) {}
void GuiDisplay::PlotPoints(int, const std::vector<PlotPoint>&) {}

void GuiDisplay::CopyToClipboard(const wxString& text) {
  if (wxTheClipboard->Open()) {
    wxTheClipboard->SetData(new wxTextDataObject(text));
    wxTheClipboard->Close();
  }
}

}  // namespace yol
