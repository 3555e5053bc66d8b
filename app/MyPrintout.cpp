#include "app/MyPrintout.h"

#include "seam/Display.h"

#include <wx/dcmemory.h>
#include <wx/grid.h>
#include <wx/modalhook.h>

#ifdef __WXGTK__
#include <wx/gtk/print.h>

#include <dlfcn.h>
#endif

namespace yol {
namespace {
const char kMeasure[] = "OUTPUT REPORT FOR PROJECT: ";
const char kReportTitle[] = "Analysis results";

void UseFont(wxDC& dc) {
  if (!dc.GetFont().IsOk()) dc.SetFont(*wxNORMAL_FONT);
}
}  // namespace

const int MyPrintout::printcols[3] = {0, 1, 3};

MyPrintout::MyPrintout(const wxString& title, wxGrid* grid_, const ModelReport* report_)
    : wxPrintout(title), grid(grid_), report(report_) {}

MyPrintout::~MyPrintout() = default;

bool MyPrintout::OnBeginDocument(int startPage, int endPage) {
  return wxPrintout::OnBeginDocument(startPage, endPage);
}

void MyPrintout::ScaleForPage(wxDC& dc) {
  int ppiPrinterX = 0, ppiPrinterY = 0, ppiScreenX = 0, ppiScreenY = 0;
  GetPPIPrinter(&ppiPrinterX, &ppiPrinterY);
  GetPPIScreen(&ppiScreenX, &ppiScreenY);
  if (ppiPrinterX <= 0 || ppiScreenX <= 0) return;
  int w = 0, h = 0, pageW = 0, pageH = 0;
  dc.GetSize(&w, &h);
  GetPageSizePixels(&pageW, &pageH);
  const float s = static_cast<float>(ppiPrinterX) / static_cast<float>(ppiScreenX);
  const float scale = pageW > 0 ? s * static_cast<float>(w) / static_cast<float>(pageW) : s;
  dc.SetUserScale(scale, scale);
}

ReportTable MyPrintout::TableFromGrid() const {
  ReportTable table;
  if (!grid) return table;
  for (int c = 0; c < 3; ++c)
    if (printcols[c] < grid->GetNumberCols())
      table.labels[c] = grid->GetColLabelValue(printcols[c]);
  table.labelHeight = grid->GetColLabelSize();
  for (int r = 0; r < grid->GetNumberRows(); ++r) {
    std::array<wxString, 3> row;
    for (int c = 0; c < 3; ++c)
      if (printcols[c] < grid->GetNumberCols()) row[c] = grid->GetCellValue(r, printcols[c]);
    table.rows.push_back(row);
    table.rowHeights.push_back(grid->GetRowSize(r));
  }
  return table;
}

void MyPrintout::OnPreparePrinting() {
  int ppiPrinterX = 0, ppiPrinterY = 0, ppiScreenX = 0, ppiScreenY = 0;
  GetPPIPrinter(&ppiPrinterX, &ppiPrinterY);
  GetPPIScreen(&ppiScreenX, &ppiScreenY);
  int widthMM = 0, heightMM = 0;
  GetPageSizeMM(&widthMM, &heightMM);
  if (ppiPrinterX <= 0 || ppiScreenX <= 0) {
    pages_.clear();
    return;
  }
  geometry_ = MakeReportGeometry(static_cast<float>(ppiPrinterX), static_cast<float>(ppiScreenX),
                                 widthMM, heightMM);

  // Text is measured in logical units: on the printer's context at the page
  // scale when there is one, otherwise on a screen context, whose pixels are
  // the logical units.
  wxBitmap scratch(1, 1);
  wxMemoryDC screen(scratch);
  wxDC* dc = GetDC();
  if (dc) {
    UseFont(*dc);
    ScaleForPage(*dc);
  } else {
    screen.SetFont(*wxNORMAL_FONT);
    dc = &screen;
  }
  wxCoord w = 0, h = 0;
  dc->GetTextExtent(kMeasure, &w, &h);
  auto width = [dc](const wxString& text) {
    wxCoord tw = 0, th = 0;
    dc->GetTextExtent(text, &tw, &th);
    return static_cast<double>(tw);
  };
  static const ModelReport kEmpty;
  pages_ = LayoutReport(report ? *report : kEmpty, TableFromGrid(), geometry_, h, width);
}

bool MyPrintout::HasPage(int page) {
  return page >= 1 && page <= static_cast<int>(std::max<size_t>(pages_.size(), 1));
}

void MyPrintout::GetPageInfo(int* minPage, int* maxPage, int* selPageFrom, int* selPageTo) {
  const int n = static_cast<int>(std::max<size_t>(pages_.size(), 1));
  *minPage = 1;
  *maxPage = n;
  *selPageFrom = 1;
  *selPageTo = n;
}

bool MyPrintout::OnPrintPage(int page) {
  wxDC* dc = GetDC();
  if (!dc) return false;
  DrawGridPage(*dc, page);
  dc->SetDeviceOrigin(0, 0);
  dc->SetUserScale(1.0, 1.0);
  return true;
}

void MyPrintout::DrawGridPage(wxDC& dc, int page) {
  if (page < 1 || page > static_cast<int>(pages_.size())) return;
  UseFont(dc);
  ScaleForPage(dc);
  dc.SetPen(*wxBLACK_PEN);
  dc.SetBackgroundMode(wxBRUSHSTYLE_TRANSPARENT);
  const ReportGeometry& g = geometry_;
  dc.DrawLine(g.left, g.left, g.right, g.left);
  dc.DrawLine(g.left, g.bottom, g.right, g.bottom);
  for (const ReportText& t : pages_[page - 1].texts) dc.DrawText(t.text, t.x, t.y);
}

namespace {
#ifdef __WXGTK__
// GTK's print dialog has a Preview button whose own preview writes a PDF
// and hands it to an external viewer: where none is installed nothing
// appears and nothing is said. While the dialog is up, this hook takes the
// preview over from the print operation: the operation is ended as soon as
// it has paginated, and the caller shows the toolkit's own preview window.
// GTK and cairo are reached through the dynamic linker: their headers are no
// part of the build, and the toolkit's library has loaded them.
class PreviewTakeover : public wxModalDialogHook {
 public:
  PreviewTakeover() { Register(); }
  ~PreviewTakeover() override {
    Unregister();
    if (cairo_) Fn<void (*)(void*)>("cairo_destroy")(cairo_);
    if (surface_) Fn<void (*)(void*)>("cairo_surface_destroy")(surface_);
  }
  PreviewTakeover(const PreviewTakeover&) = delete;
  PreviewTakeover& operator=(const PreviewTakeover&) = delete;

  bool Wanted() const { return wanted_; }

 protected:
  int Enter(wxDialog* dialog) override {
    auto* print = dynamic_cast<wxPrintDialogBase*>(dialog);
    auto* native = print ? dynamic_cast<wxGtkPrintNativeData*>(
                               print->GetPrintDialogData().GetPrintData().GetNativeData())
                         : nullptr;
    const auto connect = Fn<unsigned long (*)(void*, const char*, void (*)(), void*, void*, int)>(
        "g_signal_connect_data");
    if (native && native->GetPrintJob() && connect && Ready())
      connect(native->GetPrintJob(), "preview", reinterpret_cast<void (*)()>(&OnPreview), this,
              nullptr, 0);
    return wxID_NONE;
  }
  void Exit(wxDialog*) override {}

 private:
  template <class F>
  static F Fn(const char* name) {
    return reinterpret_cast<F>(dlsym(RTLD_DEFAULT, name));
  }
  // Everything the preview handler needs is there.
  static bool Ready() {
    for (const char* name :
         {"cairo_image_surface_create", "cairo_create", "cairo_destroy", "cairo_surface_destroy",
          "gtk_print_context_set_cairo_context", "gtk_print_operation_preview_end_preview"})
      if (!dlsym(RTLD_DEFAULT, name)) return false;
    return true;
  }
  // The operation's "preview" signal: handled here (true). GTK requires a
  // cairo context on the print context before it paginates, though nothing
  // is drawn on it.
  static int OnPreview(void*, void* preview, void* context, void*, void* self) {
    auto* me = static_cast<PreviewTakeover*>(self);
    me->wanted_ = true;
    if (!me->surface_) {
      me->surface_ = Fn<void* (*)(int, int, int)>("cairo_image_surface_create")(0, 1, 1);
      me->cairo_ = Fn<void* (*)(void*)>("cairo_create")(me->surface_);
    }
    Fn<void (*)(void*, void*, double, double)>("gtk_print_context_set_cairo_context")(
        context, me->cairo_, 72.0, 72.0);
    const auto connect = Fn<unsigned long (*)(void*, const char*, void (*)(), void*, void*, int)>(
        "g_signal_connect_data");
    connect(preview, "ready", reinterpret_cast<void (*)()>(&OnReady), nullptr, nullptr, 0);
    return 1;
  }
  // Paginated: the operation ends here, without a page drawn.
  static void OnReady(void* preview, void*, void*) {
    Fn<void (*)(void*)>("gtk_print_operation_preview_end_preview")(preview);
  }

  bool wanted_ = false;
  void* surface_ = nullptr;
  void* cairo_ = nullptr;
};
#endif

class SystemPrinter : public ReportPrinter {
 public:
  Outcome Print(wxWindow* parent, wxPrintout& printout, wxPrintData& data) override {
    wxPrintDialogData dialogData(data);
    wxPrinter printer(&dialogData);
#ifdef __WXGTK__
    PreviewTakeover preview;
#endif
    if (printer.Print(parent, &printout, true)) {
      data = printer.GetPrintDialogData().GetPrintData();
#ifdef __WXGTK__
      if (preview.Wanted()) return Outcome::Previewed;
#endif
      return Outcome::Printed;
    }
    return wxPrinter::GetLastError() == wxPRINTER_ERROR ? Outcome::Failed : Outcome::Cancelled;
  }
};

// The toolkit's preview window over parent; while it is open the other
// windows take no input, so the table and the record it shows stay as they
// are.
void ShowPreview(wxWindow* parent, wxGrid* grid, const ModelReport* report,
                 const wxPrintData& settings) {
  wxPrintDialogData data(settings);
  auto* preview = new wxPrintPreview(new MyPrintout(kReportTitle, grid, report),
                                     new MyPrintout(kReportTitle, grid, report), &data);
  if (!preview->IsOk()) {
    delete preview;
    Show().MessageBox("The preview could not be prepared");
    return;
  }
  auto* frame =
      new wxPreviewFrame(preview, parent, "Print Preview", wxDefaultPosition, wxSize(700, 800));
  frame->InitializeWithModality(wxPreviewFrame_AppModal);
  frame->CentreOnParent();
  frame->Show();
}
}  // namespace

std::unique_ptr<ReportPrinter> MakeSystemPrinter() { return std::make_unique<SystemPrinter>(); }

void PrintResults(wxWindow* parent, ReportPrinter& printer, wxGrid* grid, const ModelReport* report,
                  wxPrintData& printData) {
  MyPrintout printout(kReportTitle, grid, report);
  wxPrintData settings(printData);
  switch (printer.Print(parent, printout, settings)) {
    case ReportPrinter::Outcome::Printed:
      printData = settings;
      break;
    case ReportPrinter::Outcome::Previewed:
      printData = settings;
      ShowPreview(parent, grid, report, printData);
      break;
    case ReportPrinter::Outcome::Failed:
      Show().MessageBox(
          "There was a problem printing.\nPerhaps your current printer is not set correctly?");
      break;
    case ReportPrinter::Outcome::Cancelled:
      Show().MessageBox("You cancelled printing");
      break;
  }
}

}  // namespace yol
