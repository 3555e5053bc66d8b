// yolvane-run PROJECT.prj: runs one analysis of a project without a display.
// Loads the project, reads and checks its data as the Run command does, and
// runs the analysis in the current directory, where the result files land.
// Log lines go to standard output, boxes too (marked "[box] ", no waiting);
// the time of each phase goes to standard error. After the analysis the rows
// of the "Sensitivity Analysis" table and the lines of the "Output Summary"
// page follow on standard output, each under its page's name. Exit status 1 when the
// project cannot be loaded, the run stops before the analysis, the analysis
// did not reach its end, or it showed a box (a refused input such as an
// unreadable prediction inputs file: the run went on without it).
// YOLVANE_RUN_MEMORY_AVAILABLE=BYTES stands for the memory the system reports
// as available, so that the tests of the memory estimate do not depend on
// the machine.
#include "engine/run/AnalysisRun.h"
#include "engine/run/McmcChain.h"
#include "engine/results/ModelReport.h"
#include "engine/results/ResultsText.h"
#include "engine/run/RunData.h"
#include "engine/run/RunEstimate.h"
#include "engine/services/RunStop.h"
#include "project/NorvoOptions.h"
#include "seam/Display.h"

#include <cstdio>
#include <cstdlib>
#include <memory>

namespace {

class NoProgress : public yol::ProgressView {
 public:
  void SetText(int, const wxString&) override {}
};

class TextDisplay : public yol::Display {
 public:
  void MessageBox(const wxString& text) override {
    ++boxes;
    Line("[box] " + text);
  }
  void LogLine(const wxString& text) override { Line(text); }
  void StandardOutput(const wxString& text) override { std::fputs(text.utf8_str(), stdout); }
  void SafeYield() override {}
  void StatusText(int, const wxString&) override {}
  void GaugeRange(int) override {}
  void GaugeValue(int) override {}
  std::unique_ptr<yol::ProgressView> OpenProgress(const wxString&,
                                                  const std::vector<wxString>&) override {
    return std::make_unique<NoProgress>();
  }
  void PlotInitialise(int) override {}
  void PlotSetBox(int, double, double, double, double, const wxString&, const wxString&) override {}
  void PlotDrawBox(int) override {}
  void PlotPoints(int, const std::vector<yol::PlotPoint>&) override {}
  void CopyToClipboard(const wxString&) override {}

  int boxes = 0;  // shown so far

 private:
  static void Line(const wxString& text) {
    std::fputs(text.utf8_str(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
  }
};

void PrintPhase(const char* phase, double seconds) {
  std::fprintf(stderr, "%-28s %10.3f s\n", phase, seconds);
}

}  // namespace

int RunProject(int argc, char** argv, TextDisplay& display);

// An allocation failure anywhere ends with the out-of-memory box and exit
// status 1, not an abort.
int main(int argc, char** argv) {
  static TextDisplay display;  // still there when a fatal end shows its box
  yol::SetDisplay(&display);
  // SIGTERM, SIGINT and SIGHUP end the run without leaving a temporary.
  yol::EndOnSignals();
  try {
    return RunProject(argc, argv, display);
  } catch (...) {
    yol::EndIfOutOfMemory();
    throw;
  }
}

int RunProject(int argc, char** argv, TextDisplay& display) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: yolvane-run PROJECT.prj\n");
    return 2;
  }
  yol::SetPhaseObserver(&PrintPhase);
  using yol::NorvoOptions;
  const wxString path = wxString::FromUTF8(argv[1]);
  wxString why;
  if (!NorvoOptions::Load(path, path, &why)) {
    display.MessageBox("ERROR: invalid project file " + path + "\n" + why);
    return 1;
  }
  NorvoOptions::Initialise();

  yol::ModelReport report;
  report.Setgotreport(false);
  report.AddProjectName(path);
  yol::RunData data(path);
  if (const char* memory = std::getenv("YOLVANE_RUN_MEMORY_AVAILABLE")) {
    yol::MachineCapacity capacity = yol::ThisMachine();
    capacity.memory = std::strtod(memory, nullptr);
    capacity.bound = yol::MemoryBound::kMachine;
    data.capacity = capacity;
  }
  if (!yol::PrepareRunData(data)) return 1;
  const bool completed = yol::RunAnalysis(data, report);
  // Only a run that reached its end holds fitted results, and has a summary.
  if (completed && !NorvoOptions::usemcmc) report.Setgotreport(true);
  // A run that did not reach its end (stopped by a failure such as a result
  // file that could not be written, failed proposal tuning, too few code
  // runs) has shown its box: it is not reported as a success.
  if (!completed || yol::RunStopped()) return 1;
  const bool refused = display.boxes > 0;

  // The results as the Run command shows them: the table's rows (cells
  // separated by tabs; none when no uncertainty analysis produced
  // percentages), then the summary page's lines.
  std::printf("Sensitivity Analysis\n");
  for (const yol::SensitivityRow& row : yol::SensitivityTableRows(
           data.mainpercent.data(), data.totalpercent.data(), data.jointpercent.data(),
           data.mainvar.data(), data.totalvar.data(), data.jointsel)) {
    wxString line;
    for (size_t c = 0; c < row.size(); ++c) line << (c ? "\t" : "") << row[c];
    std::printf("%s\n", static_cast<const char*>(line.utf8_str()));
  }
  std::printf("Output Summary\n");
  for (const wxString& line : completed ? yol::SummaryLines(report) : yol::InitialSummaryLines())
    std::printf("%s\n", static_cast<const char*>(line.utf8_str()));
  return refused ? 1 : 0;
}
