/*
 * Records each display call as a Call of kind, text, integers and reals, appended to calls in the
 * order made. Texts, Count, Has and HasSubstring then search that list. The progress views it
 * opens record their text changes and their closing under their own kind prefix. SafeYield counts
 * yields, and CancelRequested compares that count with cancelAfterYields.
 */
#include "tests/support/Recorder.h"

#include <algorithm>

namespace yol::test {
namespace {

std::string Utf8(const wxString& s) { return std::string(s.utf8_str()); }

// Progress view whose SetText records a "<kind>-text" call with the row, and whose destruction
// records "<kind>-close". It holds a reference to the recorder, so it must not outlive it.
class RecordedProgress : public ProgressView {
 public:
  RecordedProgress(Recorder& recorder, const std::string& kind)
      : recorder_(recorder), kind_(kind) {}
  ~RecordedProgress() override { recorder_.calls.push_back({kind_ + "-close", "", {}, {}}); }
  void SetText(int row, const wxString& text) override {
    recorder_.calls.push_back({kind_ + "-text", Utf8(text), {row}, {}});
  }

 private:
  Recorder& recorder_;
  std::string kind_;
};

}  // namespace

void Recorder::MessageBox(const wxString& text) { calls.push_back({"box", Utf8(text), {}, {}}); }
void Recorder::LogLine(const wxString& text) { calls.push_back({"log", Utf8(text), {}, {}}); }
void Recorder::StandardOutput(const wxString& text) {
  calls.push_back({"stdout", Utf8(text), {}, {}});
}
void Recorder::SafeYield() {
  calls.push_back({"yield", "", {}, {}});
  ++yields_;
}
void Recorder::StatusText(int field, const wxString& text) {
  calls.push_back({"status", Utf8(text), {field}, {}});
}
void Recorder::GaugeRange(int range) { calls.push_back({"gauge-range", "", {range}, {}}); }
void Recorder::GaugeValue(int value) { calls.push_back({"gauge-value", "", {value}, {}}); }

std::unique_ptr<ProgressView> Recorder::OpenProgress(const wxString& caption,
                                                     const std::vector<wxString>& labels) {
  // The integers hold the label count, and the text is the caption followed by each label on its
  // own line. For example, caption "Run" with labels A and B gives "Run\nA\nB" and {2}.
  Call call{"progress-open", Utf8(caption), {static_cast<int>(labels.size())}, {}};
  for (const wxString& label : labels) call.text += "\n" + Utf8(label);
  calls.push_back(call);
  return std::make_unique<RecordedProgress>(*this, "progress");
}

std::unique_ptr<ProgressView> Recorder::OpenCancellableProgress(
    const wxString& caption, const std::vector<wxString>& labels) {
  Call call{"cancellable-open", Utf8(caption), {static_cast<int>(labels.size())}, {}};
  for (const wxString& label : labels) call.text += "\n" + Utf8(label);
  calls.push_back(call);
  return std::make_unique<RecordedProgress>(*this, "cancellable");
}

// A cancelAfterYields of zero or less never cancels. With 3, the result is true from the third
// SafeYield on.
bool Recorder::CancelRequested() { return cancelAfterYields > 0 && yields_ >= cancelAfterYields; }

void Recorder::PlotInitialise(int ninputs) { calls.push_back({"plot-init", "", {ninputs}, {}}); }
void Recorder::PlotSetBox(int index, double xmin, double xmax, double ymin, double ymax,
                          const wxString& xlabel, const wxString& ylabel) {
  // The text joins the x and y labels with a newline, and the reals keep the box as xmin, xmax,
  // ymin, ymax.
  calls.push_back(
      {"plot-box", Utf8(xlabel) + "\n" + Utf8(ylabel), {index}, {xmin, xmax, ymin, ymax}});
}
void Recorder::PlotDrawBox(int index) { calls.push_back({"plot-draw", "", {index}, {}}); }
void Recorder::PlotPoints(int index, const std::vector<PlotPoint>& points) {
  // The integers hold the index and the point count, and the reals hold the points flattened as x,
  // y pairs. For example, two points give four reals.
  Call call{"plot-points", "", {index, static_cast<int>(points.size())}, {}};
  for (const PlotPoint& p : points) {
    call.reals.push_back(p.x);
    call.reals.push_back(p.y);
  }
  calls.push_back(call);
}
void Recorder::CopyToClipboard(const wxString& text) {
  calls.push_back({"clipboard", Utf8(text), {}, {}});
}

std::vector<std::string> Recorder::Texts(const std::string& kind) const {
  std::vector<std::string> out;
  for (const Call& c : calls)
    if (c.kind == kind) out.push_back(c.text);
  return out;
}

int Recorder::Count(const std::string& kind) const {
  return static_cast<int>(
      std::count_if(calls.begin(), calls.end(), [&](const Call& c) { return c.kind == kind; }));
}

bool Recorder::Has(const std::string& kind, const std::string& text) const {
  return std::any_of(calls.begin(), calls.end(),
                     [&](const Call& c) { return c.kind == kind && c.text == text; });
}

// An empty part matches every call of the kind, because find returns 0 for it.
bool Recorder::HasSubstring(const std::string& kind, const std::string& part) const {
  return std::any_of(calls.begin(), calls.end(), [&](const Call& c) {
    return c.kind == kind && c.text.find(part) != std::string::npos;
  });
}

}  // namespace yol::test
