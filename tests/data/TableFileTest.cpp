#include "data/TableFile.h"

#include "data/CodeInputData.h"
#include "data/CodeOutputData.h"
#include "seam/TextWriter.h"
#include "project/NorvoOptions.h"
#include "tests/data/DataTestUtil.h"
#include "tests/support/CoreTest.h"

#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

namespace yol::test {
namespace {

using TableFileTest = CoreTest;

// Every data-set writer goes through the one table writer: for each, the
// bytes of a complete write, its messages, the box when the file cannot be
// opened and the box (with the system's reason) when the disk fills, the
// earlier file then left as it was.
TEST_F(TableFileTest, EveryDataSetWriterKeepsItsFormatAndMessages) {
  CodeInputData design;
  CodeOutputData outputs;
  CodeInputData ranges;
  // A Latin-1 header line, a value "%lf" would lose and one it keeps.
  WriteText("design.txt", "x\xe9 y\n1 10\n3 0.3333333333333333\n");
  ASSERT_EQ(design.Read("design.txt", 0, false), 2);
  WriteText("outputs.txt", "y1 y2\n2.5 -1\n0 1e-07\n");
  ASSERT_EQ(outputs.Read("outputs.txt"), 2);
  WriteText("ranges.txt", "1 10\n3 30\n2 20\n");
  ASSERT_EQ(ranges.Read("ranges.txt", 0, false), 3);
  NorvoOptions::nreg = 3;
  const std::string minmax = "1.000000 10.000000 \n3.000000 30.000000 \n";
  const std::string training =
      "3 2 3\n1.000000 10.000000 \n3.000000 30.000000 \n2.000000 20.000000 \n";

  struct Case {
    const char* what;
    std::string path;
    std::function<bool()> write;
    std::string bytes;
    std::vector<std::string> messages;  // of a complete write
    std::string notOpened;
    std::string notWritten;
    size_t before;  // bytes the same call writes to other files first
    size_t after;   // and then
  };
  const Case cases[] = {
      {"code inputs",
       "table.txt",
       [&] { return design.Write("table.txt"); },
       "x\xe9 y\n1.000000 10.000000 \n3.000000 0.3333333333333333 \n",
       {},
       "Error opening inputs file table.txt: Is a directory",
       "Error writing inputs file table.txt: No space left on device",
       0,
       0},
      {"code outputs",
       "table.txt",
       [&] { return outputs.Write("table.txt"); },
       "y1 y2\n2.500000 -1.000000 \n0.000000 1e-07 \n",
       {"log: written code outputs file table.txt"},
       "Error opening outputs file table.txt: Is a directory",
       "Error writing outputs file table.txt: No space left on device",
       0,
       0},
      {"design ranges",
       "emulator_minmax.txt",
       [&] { return ranges.Export(); },
       minmax,
       {},
       "cannot write result file emulator_minmax.txt: Is a directory",
       "cannot write result file emulator_minmax.txt: No space left on device",
       0,
       training.size()},
      {"training inputs",
       "emulator_training_inputs.txt",
       [&] { return ranges.Export(); },
       training,
       {},
       "cannot write result file emulator_training_inputs.txt: Is a directory",
       "cannot write result file emulator_training_inputs.txt: No space left on device",
       minmax.size(),
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    unlink(c.path.c_str());

    recorder.Clear();
    ASSERT_TRUE(c.write());
    EXPECT_EQ(ReadText(c.path), c.bytes);
    EXPECT_EQ(Messages(recorder), c.messages);

    // Exactly as many bytes as the files need are enough; one fewer for this
    // file is not.
    WriteText(c.path, "earlier\n");
    SetWriteBudget(static_cast<long long>(c.before + c.bytes.size() + c.after));
    recorder.Clear();
    EXPECT_TRUE(c.write());
    EXPECT_EQ(ReadText(c.path), c.bytes);
    WriteText(c.path, "earlier\n");
    SetWriteBudget(static_cast<long long>(c.before + c.bytes.size()) - 1);
    recorder.Clear();
    EXPECT_FALSE(c.write());
    SetWriteBudget(-1);
    EXPECT_EQ(Messages(recorder), std::vector<std::string>{"box: " + c.notWritten});
    EXPECT_EQ(ReadText(c.path), "earlier\n");

    unlink(c.path.c_str());
    ASSERT_EQ(mkdir(c.path.c_str(), 0700), 0);
    recorder.Clear();
    EXPECT_FALSE(c.write());
    EXPECT_EQ(Messages(recorder), std::vector<std::string>{"box: " + c.notOpened});
    rmdir(c.path.c_str());
  }
}

// The table writer itself: rows taken through the accessor in order, the
// head line only when given, and no rows or no columns.
TEST_F(TableFileTest, RowsHeadAndEmptyTables) {
  const double a[] = {1, 2}, b[] = {-0.5, 0.1 + 0.2};
  const double* rows[] = {b, a, b};
  const TableMessages says{"not opened", "not written"};
  const wxString head = "n m";
  struct Case {
    const char* what;
    const wxString* head;
    int rows, cols;
    std::string bytes;
  };
  const Case cases[] = {
      {"rows by the accessor", nullptr, 3, 2,
       "-0.500000 0.30000000000000004 \n1.000000 2.000000 \n-0.500000 0.30000000000000004 \n"},
      {"head line first", &head, 1, 1, "n m\n-0.500000 \n"},
      {"head alone", &head, 0, 2, "n m\n"},
      {"no rows", nullptr, 0, 2, ""},
      {"no columns", nullptr, 2, 0, "\n\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    recorder.Clear();
    ASSERT_TRUE(WriteTable(
        "t.txt", c.head, c.rows, c.cols, [&](int i) { return rows[i]; }, says));
    EXPECT_EQ(ReadText("t.txt"), c.bytes);
    EXPECT_TRUE(recorder.calls.empty());
  }
  // Stored rows: row i starts cols values after row i - 1.
  const double stored[] = {1, 2, 3, 4, 5, 6};
  ASSERT_TRUE(WriteTable("s.txt", nullptr, stored, 2, 3, says));
  EXPECT_EQ(ReadText("s.txt"), "1.000000 2.000000 3.000000 \n4.000000 5.000000 6.000000 \n");
  ASSERT_TRUE(WriteTable("s.txt", nullptr, stored, 3, 2, says));
  EXPECT_EQ(ReadText("s.txt"), "1.000000 2.000000 \n3.000000 4.000000 \n5.000000 6.000000 \n");
  // The messages as given, the reason after ": ".
  EXPECT_FALSE(WriteTable("no-dir/s.txt", nullptr, stored, 2, 3, says));
  EXPECT_EQ(recorder.Boxes(), std::vector<std::string>{"not opened: No such file or directory"});
  recorder.Clear();
  SetWriteBudget(3);
  EXPECT_FALSE(WriteTable("s.txt", nullptr, stored, 2, 3, says));
  SetWriteBudget(-1);
  EXPECT_EQ(recorder.Boxes(), std::vector<std::string>{"not written: No space left on device"});
}

}  // namespace
}  // namespace yol::test
