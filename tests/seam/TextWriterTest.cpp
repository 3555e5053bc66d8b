// The checked text writer: its three ways of writing, failures that must not
// be reported as success, and a replacement that never destroys the file it
// replaces.
#include "seam/TextWriter.h"
#include "tests/support/CoreTest.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <set>

namespace yol::test {
namespace {

using TextWriterTest = CoreTest;
using Mode = TextWriter::Mode;

std::set<std::string> Entries(const std::string& dir) {
  std::set<std::string> names;
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* e = readdir(d))
      if (std::string(e->d_name) != "." && std::string(e->d_name) != "..") names.insert(e->d_name);
    closedir(d);
  }
  return names;
}

bool Write(const std::string& path, Mode mode, const std::string& text) {
  TextWriter out(path, mode);
  out.Put(text);
  return out.Close();
}

TEST_F(TextWriterTest, EachModeLeavesTheExpectedText) {
  struct Case {
    const char* what;
    Mode mode;
    const char* before;  // nullptr: no file yet
    const char* after;
  } cases[] = {
      {"create a new file", Mode::Create, nullptr, "new\n"},
      {"create truncates", Mode::Create, "old\n", "new\n"},
      {"append to a file", Mode::Append, "old\n", "old\nnew\n"},
      {"append makes a new file", Mode::Append, nullptr, "new\n"},
      {"replace a file", Mode::Replace, "old\n", "new\n"},
      {"replace makes a new file", Mode::Replace, nullptr, "new\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::remove("f.txt");
    if (c.before) WriteText("f.txt", c.before);
    EXPECT_TRUE(Write("f.txt", c.mode, "new\n"));
    EXPECT_EQ(ReadText("f.txt"), c.after);
    EXPECT_EQ(Entries(scratch), std::set<std::string>{"f.txt"});  // no temporary file is left
  }
}

// A full disk stands in through the write budget: after it, every write fails.
TEST_F(TextWriterTest, FailedWritesAreReportedAndAReplacementKeepsTheOldFile) {
  const std::string big(5000, 'x');
  for (long long budget : {0LL, 1LL, 4999LL}) {
    SCOPED_TRACE(budget);
    WriteText("keep.txt", "the user's values\n");
    SetWriteBudget(budget);
    TextWriter out("keep.txt", Mode::Replace);
    ASSERT_TRUE(out.IsOpen());
    out.Put(big);
    EXPECT_FALSE(out.Close());
    EXPECT_EQ(out.Reason(), "No space left on device");
    EXPECT_EQ(ReadText("keep.txt"), "the user's values\n");
    EXPECT_EQ(Entries(scratch), std::set<std::string>{"keep.txt"});
    // A result file written in place reports the failure too.
    SetWriteBudget(budget);
    EXPECT_FALSE(Write("result.txt", Mode::Create, big));
    std::remove("result.txt");
    SetWriteBudget(-1);
  }
  // The budget that suffices lets the write through.
  SetWriteBudget(5000);
  EXPECT_TRUE(Write("keep.txt", Mode::Replace, big));
  EXPECT_EQ(ReadText("keep.txt"), big);
}

TEST_F(TextWriterTest, AnUnfinishedReplacementIsDiscarded) {
  WriteText("keep.txt", "old\n");
  {
    TextWriter out("keep.txt", Mode::Replace);
    out.Put("half");
    out.Abandon();
  }
  {
    TextWriter out("keep.txt", Mode::Replace);
    out.Put("half");  // goes out of scope without Close
  }
  EXPECT_EQ(ReadText("keep.txt"), "old\n");
  EXPECT_EQ(Entries(scratch), std::set<std::string>{"keep.txt"});
}

TEST_F(TextWriterTest, ReplacingThroughALinkKeepsTheLinkAndThePermissions) {
  ASSERT_EQ(mkdir("real", 0755), 0);
  WriteText("real/target.txt", "old\n");
  ASSERT_EQ(chmod("real/target.txt", 0640), 0);
  ASSERT_EQ(symlink("real/target.txt", "link.txt"), 0);
  EXPECT_TRUE(Write("link.txt", Mode::Replace, "new\n"));
  struct stat st;
  ASSERT_EQ(lstat("link.txt", &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  EXPECT_EQ(ReadText("real/target.txt"), "new\n");
  ASSERT_EQ(stat("real/target.txt", &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_EQ(Entries(scratch + "/real"), std::set<std::string>{"target.txt"});
}

TEST_F(TextWriterTest, FilesThatCannotBeOpened) {
  ASSERT_EQ(mkdir("folder", 0755), 0);
  for (Mode mode : {Mode::Create, Mode::Append, Mode::Replace}) {
    for (const char* path : {"no/such/dir/f.txt", "folder", ""}) {
      SCOPED_TRACE(path);
      TextWriter out(path, mode);
      EXPECT_FALSE(out.IsOpen());
      out.Put("x");
      EXPECT_FALSE(out.Close());
      EXPECT_FALSE(out.Reason().empty());
    }
  }
  struct stat st;
  ASSERT_EQ(stat("folder", &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
}

// A device is written in place, never replaced by a regular file.
TEST_F(TextWriterTest, AFullDeviceFailsAndStaysADevice) {
  struct stat st;
  if (stat("/dev/full", &st) != 0 || !S_ISCHR(st.st_mode)) GTEST_SKIP() << "no /dev/full";
  for (Mode mode : {Mode::Create, Mode::Replace}) {
    TextWriter out("/dev/full", mode);
    out.Put("x\n");
    EXPECT_FALSE(out.Close());
    EXPECT_EQ(out.Reason(), "No space left on device");
    ASSERT_EQ(stat("/dev/full", &st), 0);
    EXPECT_TRUE(S_ISCHR(st.st_mode));
  }
}

}  // namespace
}  // namespace yol::test
