/*
 * Drives the Inputs window through the app's data commands, with a scripted file chooser and a
 * recorder standing in for the user. Each test writes a design file, queues its path on the
 * chooser and runs InputOpenCommand; the window under test is whatever host.inputDlg holds
 * afterwards. Tests then click labels, edit cells or run Rescale, Integer, Standardise, Save, Copy
 * and Close. They check the stored values through GetData, the shown texts through the grid, and
 * the menu, toolbar and status state kept on host. Tests call Pump before counting live windows
 * with Alive, since wx finishes closing a top-level window only once pending events are processed.
 */
#include "app/DataCommands.h"
#include "project/NorvoOptions.h"
#include "tests/app/DataWindowTestSupport.h"
#include "tests/support/Layout.h"

#include <cstdio>
#include <functional>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

namespace yol::test {
namespace {

// Fixture helpers share the host, chooser and recorder of DataWindowTest, so a test's effects on
// menus, status and message boxes are all read from those objects.
class InputDlgTest : public DataWindowTest {
 protected:
  // Writes a design file and opens it with Inputs > Open...
  InputDlg* Open(const std::string& text, const std::string& name = "design.txt") {
    // The chooser's queued answer is consumed by InputOpenCommand, so the file must exist before
    // the command asks for a path.
    WriteText(name, text);
    chooser.answers.push_back(Path(name));
    InputOpenCommand(host, chooser);
    // Null when the open was cancelled or the file could not be read.
    return host.inputDlg;
  }
  // Returns the stored values of column k, not the texts shown.
  std::vector<double> Column(InputDlg* dlg, int k) {
    std::vector<double> out;
    const CodeInputData& d = dlg->GetData();
    // Points are stored row by row, dim values per row, so row i column k sits at i*dim+k; for
    // kDesign (dim 2) row 2 column 1 is points[5], which is 9.
    for (int i = 0; i < d.N; ++i) out.push_back(d.points[i * d.dim + k]);
    return out;
  }
  // Returns the texts the grid shows in column k, as UTF-8, one per row.
  std::vector<std::string> CellTexts(InputDlg* dlg, int k) {
    std::vector<std::string> out;
    for (int i = 0; i < dlg->GetN(); ++i)
      out.push_back(std::string(dlg->GetGrid()->GetCellValue(i, k).utf8_str()));
    return out;
  }
  // Clicks a label: col -1 is a row label or the corner.
  void ClickLabel(InputDlg* dlg, int row, int col) {
    wxGrid* grid = dlg->GetGrid();
    // Row -1 with a column number is that column's label; column -1 with a row number is a row
    // label.
    wxGridEvent event(grid->GetId(), wxEVT_GRID_LABEL_LEFT_CLICK, grid, row, col);
    // The event goes straight to the grid, so the window's handlers run without any mouse or shown
    // window.
    grid->ProcessWindowEvent(event);
  }
  void ExpectColumnCommands(bool enabled) {
    // Rescale and Integer act on the selected column only, so both are enabled or disabled
    // together in the menu and the toolbar; the streamed id names a failing command.
    for (int c : {kCmdInputRescale, kCmdInputInteger}) {
      EXPECT_EQ(host.menu[c], enabled) << c;
      EXPECT_EQ(host.tool[c], enabled) << c;
    }
  }
  void Rescale(std::vector<RangeTexts> rows, int answer = wxID_OK, SeenRanges* seen = nullptr) {
    // wxTEST_DIALOG runs the command while ExpectRanges answers the modal range dialog with the
    // given texts and button; when seen is given it receives the dialog's title and row count.
    wxTEST_DIALOG(InputRescaleCommand(host), ExpectRanges(std::move(rows), answer, seen));
  }
};

// A header line followed by three rows, which opens as N 3 and dim 2.
const char* const kDesign = "x1 x2\n2 7\n3 8\n4 9\n";

// --- the digits shown

// Over the middle of the main window, not at its top-left corner.
TEST_F(InputDlgTest, OpensCentredOnTheMainWindow) {
  // The frame is placed away from the screen's origin, so a window left at the top-left corner
  // would fail the centring check.
  host.frame->SetSize(300, 200, 900, 700);
  host.frame->Show();
  Pump();
  auto* dlg = Open(kDesign);
  ASSERT_NE(dlg, nullptr);
  ExpectCentredOnParent(*dlg);
}

TEST_F(InputDlgTest, CellsShowTheDigitsTheValuesHave) {
  // Long fractions, a small exponent and a seven-digit integer check that each cell shows exactly
  // the text the value needs, with no fixed number of decimals.
  InputDlg* dlg = Open("17.661217 13.6842105\n0.5 2\n1e-07 1234567\n");
  ASSERT_NE(dlg, nullptr);
  ExpectCellsShowTheirText(dlg->GetGrid());
  EXPECT_EQ(CellTexts(dlg, 0), (std::vector<std::string>{"17.661217", "0.5", "1e-07"}));
  EXPECT_EQ(CellTexts(dlg, 1), (std::vector<std::string>{"13.6842105", "2", "1234567"}));
  // A rescaled column shows the new values with all their digits too.
  ClickLabel(dlg, -1, 0);
  // Rescaling 17.661217, 0.5 and 1e-07 to 0..3 gives values with long binary expansions, and each
  // cell text must read back with strtod to the stored double exactly.
  Rescale({{"0", "3"}});
  const std::vector<double> values = Column(dlg, 0);
  for (int i = 0; i < 3; ++i)
    EXPECT_EQ(std::strtod(CellTexts(dlg, 0)[i].c_str(), nullptr), values[i]) << i;
}

// --- opening

TEST_F(InputDlgTest, OpenShowsTheDesignAndSetsMenus) {
  // The project's input file name is only the chooser's default; opening another file must leave
  // it as it was.
  NorvoOptions::InputDataFile = "inputs.txt";
  InputDlg* dlg = Open(kDesign);
  ASSERT_NE(dlg, nullptr);
  ASSERT_EQ(chooser.requests.size(), 1u);
  EXPECT_EQ(chooser.requests[0].mode, "open");
  EXPECT_EQ(chooser.requests[0].title, "Open an input file");
  EXPECT_EQ(chooser.requests[0].wildcard, "Text Files(*.txt)|*.txt|All files(*.*)|*.*");
  EXPECT_EQ(chooser.requests[0].defaultFile, "inputs.txt");

  EXPECT_TRUE(dlg->IsShown());
  EXPECT_EQ(dlg->GetTitle(), "Inputs");
  EXPECT_EQ(dlg->GetParent(), host.frame);
  EXPECT_EQ(dlg->GetN(), 3);
  EXPECT_EQ(dlg->GetDim(), 2);
  EXPECT_FALSE(dlg->IsChanged());
  // Column 0 counts as selected after opening, yet Rescale and Integer stay disabled until a label
  // is clicked, as checked below.
  EXPECT_EQ(dlg->GetColumnSelected(), 0);
  EXPECT_EQ(dlg->GetFileName(), Path("design.txt"));
  wxGrid* grid = dlg->GetGrid();
  ASSERT_NE(grid, nullptr);
  EXPECT_EQ(grid->GetNumberRows(), 3);
  EXPECT_EQ(grid->GetNumberCols(), 2);
  // Column labels are letters, so the second column is B, while rows are numbered from 1.
  EXPECT_EQ(grid->GetColLabelValue(1), "B");
  EXPECT_EQ(grid->GetRowLabelValue(0), "1");
  EXPECT_EQ(CellTexts(dlg, 1), (std::vector<std::string>{"7", "8", "9"}));
  ExpectCellsShowTheirText(grid);

  EXPECT_EQ(host.status[kStatusFieldInputs], "design.txt");
  ExpectDesignWindowCommands(host);
  ExpectColumnCommands(false);
  EXPECT_EQ(NorvoOptions::InputDataFile, "inputs.txt");  // the project's file is not changed
}

TEST_F(InputDlgTest, OpenCancelledChangesNothing) {
  const auto menu = host.menu;
  // An empty answer is how the chooser reports Cancel.
  chooser.answers.push_back("");
  InputOpenCommand(host, chooser);
  EXPECT_EQ(host.inputDlg, nullptr);
  EXPECT_EQ(host.menu, menu);
  EXPECT_EQ(host.status[kStatusFieldInputs], "No inputs");
  EXPECT_EQ(Alive<InputDlg>(), 0);
}

TEST_F(InputDlgTest, UnreadableFileOnlyLogs) {
  const auto menu = host.menu;
  const auto tool = host.tool;
  // This file is never written, so reading it fails.
  chooser.answers.push_back(Path("missing.txt"));
  InputOpenCommand(host, chooser);
  EXPECT_EQ(host.inputDlg, nullptr);
  ASSERT_FALSE(recorder.Logs().empty());
  EXPECT_EQ(recorder.Logs().back(), "Error in input file: not read");
  EXPECT_EQ(host.menu, menu);  // Inputs > Open... stays enabled
  EXPECT_EQ(host.tool, tool);
  EXPECT_EQ(host.status[kStatusFieldInputs], "No inputs");
  Pump();
  EXPECT_EQ(Alive<InputDlg>(), 0);  // the unshown window does not linger
}

TEST_F(InputDlgTest, EmptyPathHoldsNoData) {
  // Built directly with an empty path, the window shows a box and creates no grid; it is destroyed
  // by hand because no command owns it.
  auto* dlg = new InputDlg(&host, "");
  EXPECT_EQ(recorder.Boxes(), std::vector<std::string>{"You must first specify a filename"});
  EXPECT_EQ(dlg->GetN(), 0);
  EXPECT_EQ(dlg->GetDim(), 0);
  EXPECT_EQ(dlg->GetGrid(), nullptr);
  dlg->Destroy();
}

// --- editing cells

TEST_F(InputDlgTest, EditedCellIsStoredWithEveryDigitTyped) {
  InputDlg* dlg = Open(kDesign);
  ASSERT_NE(dlg, nullptr);
  // Fifteen significant digits typed must be stored as the very double the literal gives.
  EditCell(dlg->GetGrid(), 1, 0, "3.14159265358979");
  EXPECT_TRUE(dlg->IsChanged());
  EXPECT_EQ(Column(dlg, 0)[1], 3.14159265358979);
  EXPECT_TRUE(recorder.Boxes().empty());
}

TEST_F(InputDlgTest, InvalidCellTextShowsTheKeptValueAgain) {
  InputDlg* dlg = Open(kDesign);
  ASSERT_NE(dlg, nullptr);
  EditCell(dlg->GetGrid(), 1, 1, "8.25");  // a kept value that was typed
  // Letters, a comma as the decimal mark, trailing junk, an empty text and an infinity are each
  // refused. Both a value read from the file (7) and a typed one (8.25) must come back unchanged
  // in the data and in the cell.
  for (const char* text : {"abc", "1,5", "1.5x", "", "inf"}) {
    recorder.Clear();
    EditCell(dlg->GetGrid(), 0, 1, text);
    EXPECT_EQ(recorder.Boxes(), std::vector<std::string>{"invalid point entered"}) << text;
    EXPECT_EQ(Column(dlg, 1)[0], 7) << text;
    EXPECT_EQ(dlg->GetGrid()->GetCellValue(0, 1), "7") << text;
    // Still changed because of the earlier accepted edit of row 1.
    EXPECT_TRUE(dlg->IsChanged());
    EditCell(dlg->GetGrid(), 1, 1, text);
    EXPECT_EQ(Column(dlg, 1)[1], 8.25) << text;
    EXPECT_EQ(dlg->GetGrid()->GetCellValue(1, 1), "8.25") << text;
  }
}

TEST_F(InputDlgTest, EditThenRescaleMapsFromTheColumnsValues) {
  InputDlg* dlg = Open("0 5\n1 6\n0.5 7\n");
  ASSERT_NE(dlg, nullptr);
  // Column 0 becomes 0, 1, 10. The rescale must take its bounds from these current values: 1 maps
  // to (1 - 0) / (10 - 0) * 2 = 0.2, not to 2 as the file's maximum of 1 would give.
  EditCell(dlg->GetGrid(), 2, 0, "10");
  ClickLabel(dlg, -1, 0);
  Rescale({{"0", "2"}});
  EXPECT_EQ(Column(dlg, 0), (std::vector<double>{0, 0.2, 2}));
  EXPECT_EQ(CellTexts(dlg, 0), (std::vector<std::string>{"0", "0.2", "2"}));
}

TEST_F(InputDlgTest, StandardiseAfterEditsGivesTheUnitRange) {
  InputDlg* dlg = Open("0 5\n1 6\n0.5 7\n");
  ASSERT_NE(dlg, nullptr);
  // Column 0 becomes 0, 4, 0.5 and column 1 becomes -1, 6, 7. Standardising gives 0.5 / 4 = 0.125
  // in column 0, and (6 + 1) / (7 + 1) = 0.875 in column 1.
  EditCell(dlg->GetGrid(), 1, 0, "4");   // a new maximum
  EditCell(dlg->GetGrid(), 0, 1, "-1");  // a new minimum
  InputStandardiseCommand(host);
  EXPECT_TRUE(recorder.Boxes().empty());
  EXPECT_EQ(Column(dlg, 0), (std::vector<double>{0, 1, 0.125}));
  EXPECT_EQ(Column(dlg, 1), (std::vector<double>{0, 0.875, 1}));
  for (int k = 0; k < 2; ++k) {
    // The stored minimum and maximum of every column must follow the new values, not keep those of
    // the file.
    EXPECT_EQ(dlg->GetData().min[k], 0) << k;
    EXPECT_EQ(dlg->GetData().max[k], 1) << k;
  }
}

// --- column selection enables Rescale and Integer

TEST_F(InputDlgTest, LabelClicksSelectAColumn) {
  InputDlg* dlg = Open(kDesign);
  ASSERT_NE(dlg, nullptr);
  wxGrid* grid = dlg->GetGrid();
  ClickLabel(dlg, -1, 1);
  EXPECT_EQ(dlg->GetColumnSelected(), 1);
  ExpectColumnCommands(true);
  // A row label click clears the selection to -1 and disables the column commands.
  ClickLabel(dlg, 2, -1);  // a row label
  EXPECT_EQ(dlg->GetColumnSelected(), -1);
  ExpectColumnCommands(false);
  {
    // A double click on a column label selects that column just as a single click does.
    wxGridEvent dclick(grid->GetId(), wxEVT_GRID_LABEL_LEFT_DCLICK, grid, -1, 0);
    grid->ProcessWindowEvent(dclick);
  }
  EXPECT_EQ(dlg->GetColumnSelected(), 0);
  ExpectColumnCommands(true);
  // A click on a cell disables them again, and so does Tab.
  for (wxEventType type : {wxEVT_GRID_CELL_LEFT_CLICK, wxEVT_GRID_CELL_LEFT_DCLICK}) {
    ClickLabel(dlg, -1, 1);
    ExpectColumnCommands(true);
    wxGridEvent click(grid->GetId(), type, grid, 0, 0);
    grid->ProcessWindowEvent(click);
    ExpectColumnCommands(false);
  }
  ClickLabel(dlg, -1, 1);
  // A Tab key press sent to the grid disables the column commands.
  wxKeyEvent tab(wxEVT_KEY_DOWN);
  tab.m_keyCode = WXK_TAB;
  tab.SetEventObject(grid);
  grid->ProcessWindowEvent(tab);
  ExpectColumnCommands(false);
  EXPECT_EQ(dlg->GetColumnSelected(), 1);  // the selection itself is kept
}

// --- Rescale column...

TEST_F(InputDlgTest, RescaleCommand) {
  InputDlg* dlg = Open(kDesign);
  ASSERT_NE(dlg, nullptr);
  ClickLabel(dlg, -1, 0);
  SeenRanges seen;
  // One row in the range dialog: only the selected column is rescaled.
  Rescale({{"0", "1"}}, wxID_OK, &seen);
  EXPECT_EQ(seen.title, "Input the new range");
  EXPECT_EQ(seen.count, 1);
  // 2, 3, 4 mapped to 0..1 gives (3 - 2) / (4 - 2) = 0.5 for the middle row.
  EXPECT_EQ(Column(dlg, 0), (std::vector<double>{0, 0.5, 1}));
  EXPECT_EQ(CellTexts(dlg, 0), (std::vector<std::string>{"0", "0.5", "1"}));
  EXPECT_EQ(dlg->GetData().min[0], 0);
  EXPECT_EQ(dlg->GetData().max[0], 1);
  EXPECT_TRUE(dlg->IsChanged());
  EXPECT_TRUE(recorder.Boxes().empty());

  // Equal bounds make the column constant.
  Rescale({{"5", "5"}});
  EXPECT_EQ(Column(dlg, 0), (std::vector<double>{5, 5, 5}));
}

TEST_F(InputDlgTest, RescaleCommandRefusesBadRanges) {
  InputDlg* dlg = Open(kDesign);
  ASSERT_NE(dlg, nullptr);
  // The boxes below call this column 2, so columns are numbered from 1 in messages.
  ClickLabel(dlg, -1, 1);
  // Each box names the column, the text and the rule broken.
  struct Case {
    std::vector<RangeTexts> rows;
    const char* box;
  };
  // An empty text and a non-number are each named with the bound they were typed for, and reversed
  // bounds quote both numbers.
  const Case cases[] = {
      {{{"0", ""}}, "Invalid ranges entered: column 2: the maximum \"\" is not a number"},
      {{{"", "1"}}, "Invalid ranges entered: column 2: the minimum \"\" is not a number"},
      {{{"5", "4"}},
       "Invalid ranges entered: column 2: the minimum 5 is above the maximum 4; the maximum must "
       "be at least the minimum"},
      {{{"abc", "1"}}, "Invalid ranges entered: column 2: the minimum \"abc\" is not a number"},
  };
  for (const Case& c : cases) {
    recorder.Clear();
    Rescale(c.rows);
    EXPECT_EQ(recorder.Boxes(), std::vector<std::string>{c.box});
  }
  // Cancel (the close box): nothing, not even a box.
  recorder.Clear();
  // Cancel must leave the values and the changed flag as they were, even though valid bounds were
  // typed.
  Rescale({{"0", "1"}}, wxID_CANCEL);
  EXPECT_TRUE(recorder.Boxes().empty());
  EXPECT_EQ(Column(dlg, 1), (std::vector<double>{7, 8, 9}));
  EXPECT_FALSE(dlg->IsChanged());
}

TEST_F(InputDlgTest, RescaleOfAConstantColumn) {
  // Column 1 holds 4 twice, so its range has zero width and no linear map onto new bounds exists.
  InputDlg* dlg = Open("1 4\n2 4\n");
  ASSERT_NE(dlg, nullptr);
  ClickLabel(dlg, -1, 1);
  Rescale({{"0", "1"}});
  EXPECT_EQ(recorder.Boxes(), std::vector<std::string>{"Cannot rescale a constant column"});
  EXPECT_EQ(Column(dlg, 1), (std::vector<double>{4, 4}));
  // A refused rescale does not mark the design changed.
  EXPECT_FALSE(dlg->IsChanged());
}

// After a transformation each column is as wide as its new texts need: as
// wide as the same column of a window opened afresh on the transformed design,
// and wide enough for its widest text in the table's font.
TEST_F(InputDlgTest, TransformedColumnsFitTheirNewTexts) {
  struct Case {
    const char* what;
    const char* design;
    std::function<void(InputDlg*)> transform;
  };
  const Case cases[] = {
      {"rescale to long numbers", "2 7\n3 8\n4 9\n",
       [this](InputDlg* dlg) {
         ClickLabel(dlg, -1, 0);
         // Bounds with many digits make most rescaled texts longer than the file's one-digit
         // texts, so the column has to widen.
         Rescale({{"3.8378441799837586", "1234.5678901234567"}});
       }},
      {"rescale to short numbers", "0.123456789012 7\n3.98765432101 8\n4.5 9\n",
       [this](InputDlg* dlg) {
         ClickLabel(dlg, -1, 0);
         // Here the texts shrink, so the column has to narrow to what a fresh window would give.
         Rescale({{"0", "2"}});
       }},
      {"integer", "0.123456789012 7\n3.98765432101 8\n4.5 9\n",
       [this](InputDlg* dlg) {
         ClickLabel(dlg, -1, 0);
         InputIntegerCommand(host);
       }},
      {"standardise", "2 7\n3 8\n5 10\n", [this](InputDlg*) { InputStandardiseCommand(host); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    InputDlg* dlg = Open(c.design);
    ASSERT_NE(dlg, nullptr);
    c.transform(dlg);
    // On failure the first box is printed, since it explains why the transformation was refused.
    ASSERT_TRUE(recorder.Boxes().empty()) << recorder.Boxes()[0];
    wxGrid* grid = dlg->GetGrid();
    // The same values written out and opened again.
    std::string text;
    const CodeInputData& d = dlg->GetData();
    // The design is rebuilt from the shown texts, values separated by spaces and rows ended by
    // newlines, which is a file without a header line.
    for (int i = 0; i < d.N; ++i)
      for (int k = 0; k < d.dim; ++k)
        text += std::string(grid->GetCellValue(i, k).utf8_str()) + (k + 1 < d.dim ? " " : "\n");
    WriteText("fresh.txt", text);
    // No parent and never shown: this window only supplies the column widths a fresh open
    // computes.
    auto* fresh = new InputDlg(nullptr, Path("fresh.txt"));
    ASSERT_NE(fresh->GetGrid(), nullptr);
    wxClientDC dc(grid->GetGridWindow());
    // Texts are measured in the grid's default cell font, the font the cells are drawn in.
    dc.SetFont(grid->GetDefaultCellFont());
    for (int k = 0; k < d.dim; ++k) {
      EXPECT_EQ(grid->GetColSize(k), fresh->GetGrid()->GetColSize(k)) << "column " << k;
      for (int i = 0; i < d.N; ++i)
        EXPECT_GE(grid->GetColSize(k), dc.GetTextExtent(grid->GetCellValue(i, k)).x)
            << grid->GetCellValue(i, k);
    }
    // Both windows are closed and the recorder cleared, so the next case opens into an empty host
    // and its check for boxes sees only its own.
    fresh->Destroy();
    dlg->Close(true);
    Pump();
    recorder.Clear();
  }
}

// --- Set column to integer, Standardise design

TEST_F(InputDlgTest, IntegerCommandRoundsTheSelectedColumn) {
  // Halves go up: 2.5 becomes 3 and -2.5 becomes -2, so the rounding is not away from zero. 0.49
  // becomes 0.
  InputDlg* dlg = Open("1 2.5\n2 -2.5\n3 0.49\n");
  ASSERT_NE(dlg, nullptr);
  ClickLabel(dlg, -1, 1);
  InputIntegerCommand(host);
  EXPECT_EQ(Column(dlg, 1), (std::vector<double>{3, -2, 0}));
  EXPECT_EQ(CellTexts(dlg, 1), (std::vector<std::string>{"3", "-2", "0"}));
  EXPECT_EQ(dlg->GetData().min[1], -2);
  EXPECT_EQ(dlg->GetData().max[1], 3);
  // Only the selected column is rounded.
  EXPECT_EQ(Column(dlg, 0), (std::vector<double>{1, 2, 3}));
  EXPECT_TRUE(dlg->IsChanged());
}

TEST_F(InputDlgTest, StandardiseSkipsAConstantColumnOnly) {
  // Column 1 is constant. It gets one box and keeps its 5s, while 1, 3, 2 and 10, 30, 20 still
  // become 0, 1, 0.5.
  InputDlg* dlg = Open("1 5 10\n3 5 30\n2 5 20\n");
  ASSERT_NE(dlg, nullptr);
  InputStandardiseCommand(host);
  EXPECT_EQ(recorder.Boxes(), std::vector<std::string>{"Cannot rescale a constant column"});
  EXPECT_EQ(Column(dlg, 0), (std::vector<double>{0, 1, 0.5}));
  EXPECT_EQ(Column(dlg, 1), (std::vector<double>{5, 5, 5}));
  EXPECT_EQ(Column(dlg, 2), (std::vector<double>{0, 1, 0.5}));
  EXPECT_EQ(CellTexts(dlg, 2), (std::vector<std::string>{"0", "1", "0.5"}));
  EXPECT_TRUE(dlg->IsChanged());
}

// --- saving

TEST_F(InputDlgTest, SaveWithoutChangesWritesNothing) {
  InputDlg* dlg = Open(kDesign);
  ASSERT_NE(dlg, nullptr);
  recorder.Clear();
  InputSaveCommand(host);
  // Nothing is written when nothing changed; the save is only logged.
  EXPECT_EQ(recorder.Logs(), std::vector<std::string>{"inputs unchanged: not saved"});
  EXPECT_EQ(ReadText("design.txt"), kDesign);  // the header line is still there
}

TEST_F(InputDlgTest, SaveKeepsTheHeaderLine) {
  InputDlg* dlg = Open(kDesign);
  ASSERT_NE(dlg, nullptr);
  EditCell(dlg->GetGrid(), 0, 0, "0.1");
  recorder.Clear();
  InputSaveCommand(host);
  // A save writes every value with six decimals, each followed by a space, and copies the header
  // line unchanged.
  EXPECT_EQ(ReadText("design.txt"),
            "x1 x2\n0.100000 7.000000 \n3.000000 8.000000 \n4.000000 9.000000 \n");
  EXPECT_EQ(recorder.Logs(), std::vector<std::string>{"saved input file " + Path("design.txt")});
  EXPECT_FALSE(dlg->IsChanged());
}

TEST_F(InputDlgTest, SavedHeaderLineIsByteForByte) {
  // Header lines as files hold them: Latin-1 names with a tab, an empty line
  // (also a header), and none at all.
  const struct {
    // The header is kept as raw bytes, so Latin-1 bytes, a tab and a trailing space must all
    // survive the save.
    std::string header;  // with its line end; empty for no header line
  } cases[] = {{"t\xe9mp\tp\xf6w \n"}, {"\n"}, {""}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.header);
    InputDlg* dlg = Open(c.header + "1 2\n3 4\n");
    ASSERT_NE(dlg, nullptr);
    EditCell(dlg->GetGrid(), 1, 1, "5");
    InputSaveCommand(host);
    EXPECT_EQ(ReadText("design.txt"), c.header + "1.000000 2.000000 \n3.000000 5.000000 \n");
    // The saved file reads back as the same design.
    CodeInputData back;
    // The saved file must read back through CodeInputData::Read with 2 as its result.
    EXPECT_EQ(back.Read(Path("design.txt"), 0, false), 2);
    dlg->Close(true);
    Pump();
  }
}

TEST_F(InputDlgTest, SaveAsRetargetsLaterSaves) {
  // The project's file name is the default in the save chooser as well.
  NorvoOptions::InputDataFile = "inputs.txt";
  InputDlg* dlg = Open("1 2\n3 4\n");
  ASSERT_NE(dlg, nullptr);
  EditCell(dlg->GetGrid(), 0, 0, "9");
  chooser.answers.push_back(Path("copy.txt"));
  recorder.Clear();
  InputSaveAsCommand(host, chooser);
  const auto& request = chooser.requests.back();
  EXPECT_EQ(request.mode, "save");
  EXPECT_EQ(request.title, "Save input file");
  EXPECT_EQ(request.wildcard, "Text Files(*.txt)|*.txt|All files(*.*)|*.*");
  EXPECT_EQ(request.defaultFile, "inputs.txt");
  // The source had no header line, so the copy has none either.
  EXPECT_EQ(ReadText("copy.txt"), "9.000000 2.000000 \n3.000000 4.000000 \n");
  EXPECT_EQ(host.status[kStatusFieldInputs], "copy.txt");
  EXPECT_FALSE(dlg->IsChanged());
  EXPECT_TRUE(recorder.Logs().empty());
  // Save as writes only the new file; the opened one is left as read.
  EXPECT_EQ(ReadText("design.txt"), "1 2\n3 4\n");

  // Further edits go where the status bar says the design now is.
  EditCell(dlg->GetGrid(), 1, 1, "8");
  InputSaveCommand(host);
  // After Save as, plain Save writes to the new file and the window's file name follows it.
  EXPECT_EQ(ReadText("copy.txt"), "9.000000 2.000000 \n3.000000 8.000000 \n");
  EXPECT_EQ(ReadText("design.txt"), "1 2\n3 4\n");
  EXPECT_EQ(recorder.Logs(), std::vector<std::string>{"saved input file " + Path("copy.txt")});
  EXPECT_EQ(dlg->GetFileName(), Path("copy.txt"));
}

TEST_F(InputDlgTest, FailedSaveKeepsTheChanges) {
  InputDlg* dlg = Open("1 2\n3 4\n");
  ASSERT_NE(dlg, nullptr);
  EditCell(dlg->GetGrid(), 0, 0, "9");
  // The folders do not exist, so opening the file for writing fails and the box carries the
  // system's error text.
  const std::string target = Path("no/such/folder/copy.txt");
  chooser.answers.push_back(target);
  InputSaveAsCommand(host, chooser);
  EXPECT_EQ(recorder.Boxes(), std::vector<std::string>{"Error opening inputs file " + target +
                                                       ": No such file or directory"});
  EXPECT_TRUE(dlg->IsChanged());
  EXPECT_EQ(host.status[kStatusFieldInputs], "design.txt");
  EXPECT_EQ(dlg->GetFileName(), Path("design.txt"));  // a failed Save as... keeps the target
  // Save as... cancelled: nothing.
  chooser.answers.push_back("");
  recorder.Clear();
  InputSaveAsCommand(host, chooser);
  // A cancelled Save as records no box and no log at all.
  EXPECT_TRUE(recorder.calls.empty());
  EXPECT_TRUE(dlg->IsChanged());

  // A failed Save keeps changed too: a folder now stands where the file was.
  ASSERT_EQ(std::remove(Path("design.txt").c_str()), 0);
  ASSERT_EQ(mkdir(Path("design.txt").c_str(), 0700), 0);
  recorder.Clear();
  // SaveText reports the failure through its result as well as through the box.
  EXPECT_FALSE(dlg->SaveText());
  EXPECT_EQ(recorder.Boxes(), std::vector<std::string>{"Error opening inputs file " +
                                                       Path("design.txt") + ": Is a directory"});
  EXPECT_TRUE(recorder.Logs().empty());
  EXPECT_TRUE(dlg->IsChanged());
  // The folder is removed so the test leaves no directory behind.
  rmdir(Path("design.txt").c_str());
}

TEST_F(InputDlgTest, CopyPutsTheDesignOnTheClipboardWithoutLoss) {
  // Exponents, long fractions and a large value with a fraction check that the copy writes each
  // value in full.
  InputDlg* dlg = Open("1.5 2\n-3 4e-7\n0.1234567 1234567.25\n");
  ASSERT_NE(dlg, nullptr);
  EditCell(dlg->GetGrid(), 0, 1, "3.14159265358979");
  InputCopyCommand(host);
  const std::vector<std::string> copied = recorder.Texts("clipboard");
  ASSERT_EQ(copied.size(), 1u);
  // Values are separated by tabs and rows end with newlines; each value is written as its cell
  // would show it, so 4e-7 appears as 4e-07.
  EXPECT_EQ(copied[0], "1.5\t3.14159265358979\n-3\t4e-07\n0.1234567\t1234567.25\n");
  // Every value reads back (with the C library) to the one in the design.
  const CodeInputData& d = dlg->GetData();
  const char* s = copied[0].c_str();
  // strtod skips the tabs and newlines before each number, and its end pointer becomes the next
  // start, so the values are read in the same row-by-row order as points.
  for (int i = 0; i < d.N * d.dim; ++i) {
    char* end = nullptr;
    EXPECT_EQ(std::strtod(s, &end), d.points[i]) << i;
    // A parse that consumed nothing would loop on the same text, so it stops the test.
    ASSERT_NE(end, s);
    s = end;
  }
}

// --- closing

TEST_F(InputDlgTest, CloseUnchangedAsksNothingAndResetsTheMenus) {
  InputDlg* dlg = Open(kDesign);
  ASSERT_NE(dlg, nullptr);
  // A column is selected first, so closing must also clear the column commands.
  ClickLabel(dlg, -1, 0);
  dlg->Close();  // no prompt expected: an unexpected dialog would fail the test
  Pump();
  EXPECT_EQ(host.inputDlg, nullptr);
  EXPECT_EQ(Alive<InputDlg>(), 0);
  EXPECT_EQ(host.status[kStatusFieldInputs], "No inputs");
  EXPECT_TRUE(host.menu[kCmdInputOpen]);
  EXPECT_TRUE(host.menu[kCmdInputGenerate]);
  EXPECT_TRUE(host.tool[kCmdInputGenerate]);
  // The loop relies on the command ids from Rescale to Copy being consecutive.
  for (int c = kCmdInputRescale; c <= kCmdInputCopy; ++c) EXPECT_FALSE(host.menu[c]) << c;
  for (int c : {kCmdInputRescale, kCmdInputInteger, kCmdInputStandardise, kCmdInputCopy})
    EXPECT_FALSE(host.tool[c]) << c;
}

TEST_F(InputDlgTest, CloseChangedAsksFirst) {
  InputDlg* dlg = Open(kDesign);
  ASSERT_NE(dlg, nullptr);
  EditCell(dlg->GetGrid(), 0, 0, "1");
  // The prompt text must match exactly for ExpectPrompt to answer it.
  const char* text = "Input text is changed\nAre you sure you want to exit?";
  // Answering No keeps the window, its status field and the disabled Open command.
  wxTEST_DIALOG(dlg->Close(), ExpectPrompt(text, wxID_NO));
  Pump();
  EXPECT_EQ(host.inputDlg, dlg);
  EXPECT_EQ(Alive<InputDlg>(), 1);
  EXPECT_EQ(host.status[kStatusFieldInputs], "design.txt");
  EXPECT_FALSE(host.menu[kCmdInputOpen]);

  // Answering Yes closes the window without saving.
  wxTEST_DIALOG(dlg->Close(), ExpectPrompt(text, wxID_YES));
  Pump();
  EXPECT_EQ(host.inputDlg, nullptr);
  EXPECT_EQ(Alive<InputDlg>(), 0);
  EXPECT_EQ(host.status[kStatusFieldInputs], "No inputs");
  EXPECT_TRUE(host.menu[kCmdInputOpen]);
  EXPECT_EQ(ReadText("design.txt"), kDesign);  // the edit is dropped unsaved
}

TEST_F(InputDlgTest, ForcedCloseDoesNotAsk) {
  InputDlg* dlg = Open(kDesign);
  ASSERT_NE(dlg, nullptr);
  EditCell(dlg->GetGrid(), 0, 0, "1");
  // Close(true) cannot be vetoed, so no prompt appears even though the design is changed; no
  // wxTEST_DIALOG is set up, so any prompt would fail the test.
  dlg->Close(true);
  Pump();
  EXPECT_EQ(host.inputDlg, nullptr);
  EXPECT_EQ(Alive<InputDlg>(), 0);
}

}  // namespace
}  // namespace yol::test
