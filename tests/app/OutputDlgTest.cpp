/*
 * Tests the dialog that shows an output data file in a grid: opening through OutputOpenCommand
 * with a scripted chooser, editing cells, saving and closing. Each test writes a file, queues the
 * chooser's answer, runs the command, then checks host.outputDlg, the outputs status field, the
 * menu states and the messages captured by the recorder. Tests call Pump after Close and before
 * counting live dialogs with Alive<OutputDlg>.
 */
#include "app/DataCommands.h"
#include "project/NorvoOptions.h"
#include "tests/app/DataWindowTestSupport.h"
#include "tests/support/Layout.h"

#include <cstdio>
#include <sys/stat.h>
#include <unistd.h>

namespace yol::test {
namespace {

class OutputDlgTest : public DataWindowTest {
 protected:
  // Writes text to name, queues its full path as the chooser's answer and runs the open command.
  // It returns host.outputDlg, which stays null when the read fails.
  OutputDlg* Open(const std::string& text, const std::string& name = "outputs.txt") {
    WriteText(name, text);
    chooser.answers.push_back(Path(name));
    OutputOpenCommand(host, chooser);
    return host.outputDlg;
  }
};

// The first line holds column names, so this gives two data rows of two columns, with cell (1,1)
// holding "20".
const char* const kOutputs = "y1 y2\n1 10\n2 20\n";

// Over the middle of the main window, not at its top-left corner.
TEST_F(OutputDlgTest, OpensCentredOnTheMainWindow) {
  host.frame->SetSize(300, 200, 900, 700);
  host.frame->Show();
  Pump();
  auto* dlg = Open(kOutputs);
  ASSERT_NE(dlg, nullptr);
  ExpectCentredOnParent(*dlg);
}

TEST_F(OutputDlgTest, OpenShowsTheOutputsAndSetsMenus) {
  // Set first to show it becomes the chooser's default file and is left as it was after another
  // file opens.
  NorvoOptions::OutputDataFile = "out.txt";
  OutputDlg* dlg = Open(kOutputs);
  ASSERT_NE(dlg, nullptr);
  ASSERT_EQ(chooser.requests.size(), 1u);
  EXPECT_EQ(chooser.requests[0].mode, "open");
  EXPECT_EQ(chooser.requests[0].title, "Open an output file");
  EXPECT_EQ(chooser.requests[0].wildcard, "Text Files(*.txt)|*.txt|All files(*.*)|*.*");
  EXPECT_EQ(chooser.requests[0].defaultFile, "out.txt");
  EXPECT_TRUE(dlg->IsShown());
  EXPECT_EQ(dlg->GetTitle(), "Outputs");
  EXPECT_EQ(dlg->GetN(), 2);
  ASSERT_NE(dlg->GetGrid(), nullptr);
  EXPECT_EQ(dlg->GetGrid()->GetNumberRows(), 2);
  EXPECT_EQ(dlg->GetGrid()->GetNumberCols(), 2);
  EXPECT_EQ(dlg->GetGrid()->GetCellValue(1, 1), "20");
  // The status field shows the bare file name, not the full path.
  EXPECT_EQ(host.status[kStatusFieldOutputs], "outputs.txt");
  EXPECT_TRUE(host.menu[kCmdOutputSave]);
  EXPECT_FALSE(host.menu[kCmdOutputOpen]);
  EXPECT_EQ(NorvoOptions::OutputDataFile, "out.txt");
}

// Cell text must keep the written digits rather than a fixed format, e.g. 13.6842105 keeps seven
// decimals and 1e-07 stays in exponent form.
TEST_F(OutputDlgTest, CellsShowTheDigitsTheValuesHave) {
  OutputDlg* dlg = Open("17.661217 13.6842105\n-0.25 1e-07\n");
  ASSERT_NE(dlg, nullptr);
  ExpectCellsShowTheirText(dlg->GetGrid());
  EXPECT_EQ(dlg->GetGrid()->GetCellValue(0, 0), "17.661217");
  EXPECT_EQ(dlg->GetGrid()->GetCellValue(0, 1), "13.6842105");
  EXPECT_EQ(dlg->GetGrid()->GetCellValue(1, 1), "1e-07");
}

TEST_F(OutputDlgTest, UnreadableOrCancelledOpenChangesNothing) {
  const auto menu = host.menu;
  // An empty answer acts as a cancel, so nothing at all is recorded.
  chooser.answers.push_back("");
  OutputOpenCommand(host, chooser);
  EXPECT_TRUE(recorder.calls.empty());
  // A file that is not there logs an error but leaves the menus and status as they were.
  chooser.answers.push_back(Path("missing.txt"));
  OutputOpenCommand(host, chooser);
  ASSERT_FALSE(recorder.Logs().empty());
  EXPECT_EQ(recorder.Logs().back(), "Error in output file: not read");
  EXPECT_EQ(host.outputDlg, nullptr);
  EXPECT_EQ(host.menu, menu);
  EXPECT_EQ(host.status[kStatusFieldOutputs], "No outputs");
  Pump();
  EXPECT_EQ(Alive<OutputDlg>(), 0);
}

TEST_F(OutputDlgTest, EmptyPathHoldsNoData) {
  // Built directly, not through the host, so the test must Destroy it itself.
  auto* dlg = new OutputDlg(&host, "");
  EXPECT_EQ(recorder.Boxes(), std::vector<std::string>{"You must first specify a filename"});
  EXPECT_EQ(dlg->GetN(), 0);
  EXPECT_EQ(dlg->GetGrid(), nullptr);
  dlg->Destroy();
}

TEST_F(OutputDlgTest, EditAndSave) {
  OutputDlg* dlg = Open(kOutputs);
  ASSERT_NE(dlg, nullptr);
  recorder.Clear();
  OutputSaveCommand(host);
  // Saving with no edits only logs, and the file stays byte for byte the same.
  EXPECT_EQ(recorder.Logs(), std::vector<std::string>{"outputs unchanged: not saved"});
  EXPECT_EQ(ReadText("outputs.txt"), kOutputs);

  // A rejected entry raises a box and puts the kept value back in the cell.
  EditCell(dlg->GetGrid(), 0, 1, "not a number");
  EXPECT_EQ(recorder.Boxes(), std::vector<std::string>{"invalid point entered"});
  EXPECT_EQ(dlg->GetData().values[1], 10);
  EXPECT_EQ(dlg->GetGrid()->GetCellValue(0, 1), "10");  // the kept value shows again
  // A comma decimal is rejected too, leaving 10.
  EditCell(dlg->GetGrid(), 0, 1, "1,5");
  EXPECT_EQ(dlg->GetData().values[1], 10);
  EXPECT_EQ(dlg->GetGrid()->GetCellValue(0, 1), "10");
  EditCell(dlg->GetGrid(), 0, 1, "12.5");
  EXPECT_EQ(dlg->GetData().values[1], 12.5);
  // min and max are not recomputed after an edit.
  EXPECT_EQ(dlg->GetData().max[1], 20);  // ranges as read
  EXPECT_EQ(dlg->GetData().min[1], 10);
  EXPECT_TRUE(dlg->IsChanged());
  recorder.Clear();
  OutputSaveCommand(host);
  // The header is kept, and each value is written with six decimals followed by a space.
  EXPECT_EQ(ReadText("outputs.txt"), "y1 y2\n1.000000 12.500000 \n2.000000 20.000000 \n");
  const std::string path = Path("outputs.txt");
  EXPECT_EQ(recorder.Logs(), (std::vector<std::string>{"written code outputs file " + path,
                                                       "saved output file " + path}));
  EXPECT_FALSE(dlg->IsChanged());
}

TEST_F(OutputDlgTest, FailedSaveKeepsTheChanges) {
  OutputDlg* dlg = Open("1\n2\n");
  ASSERT_NE(dlg, nullptr);
  EditCell(dlg->GetGrid(), 0, 0, "3");
  // A folder is put where the file was, so opening it for writing fails with "Is a directory".
  ASSERT_EQ(std::remove(Path("outputs.txt").c_str()), 0);
  ASSERT_EQ(mkdir(Path("outputs.txt").c_str(), 0700), 0);  // a folder where the file was
  recorder.Clear();
  EXPECT_FALSE(dlg->SaveText());
  EXPECT_EQ(recorder.Boxes(), std::vector<std::string>{"Error opening outputs file " +
                                                       Path("outputs.txt") + ": Is a directory"});
  EXPECT_TRUE(dlg->IsChanged());
  rmdir(Path("outputs.txt").c_str());
}

TEST_F(OutputDlgTest, CloseAsksWhenChanged) {
  OutputDlg* dlg = Open(kOutputs);
  ASSERT_NE(dlg, nullptr);
  EditCell(dlg->GetGrid(), 1, 0, "5");
  const char* text = "Output text is changed\nAre you sure you want to exit?";
  // Answering No keeps the dialog open and the host's pointer to it.
  wxTEST_DIALOG(dlg->Close(), ExpectPrompt(text, wxID_NO));
  Pump();
  EXPECT_EQ(host.outputDlg, dlg);
  EXPECT_EQ(Alive<OutputDlg>(), 1);
  EXPECT_TRUE(host.menu[kCmdOutputSave]);
  // Answering Yes closes without saving, so the file still holds what was read.
  wxTEST_DIALOG(dlg->Close(), ExpectPrompt(text, wxID_YES));
  Pump();
  EXPECT_EQ(host.outputDlg, nullptr);
  EXPECT_EQ(Alive<OutputDlg>(), 0);
  EXPECT_EQ(host.status[kStatusFieldOutputs], "No outputs");
  EXPECT_TRUE(host.menu[kCmdOutputOpen]);
  EXPECT_FALSE(host.menu[kCmdOutputSave]);
  EXPECT_EQ(ReadText("outputs.txt"), kOutputs);
}

TEST_F(OutputDlgTest, CloseUnchangedAsksNothing) {
  OutputDlg* dlg = Open(kOutputs);
  ASSERT_NE(dlg, nullptr);
  // With no edits, Close goes ahead without a prompt.
  dlg->Close();
  Pump();
  EXPECT_EQ(host.outputDlg, nullptr);
  EXPECT_EQ(host.status[kStatusFieldOutputs], "No outputs");
  EXPECT_TRUE(host.menu[kCmdOutputOpen]);
}

}  // namespace
}  // namespace yol::test
