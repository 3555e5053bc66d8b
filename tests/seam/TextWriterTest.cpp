// The checked text writer: its three ways of writing, failures that must not
// be reported as success, and a replacement that never destroys the file it
// replaces.
#include "seam/Display.h"
#include "seam/TextWriter.h"
#include "tests/support/CoreTest.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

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

// A regular file nobody may write is the user's to keep: no way of writing
// replaces, truncates or extends it, whoever the process runs as.
TEST_F(TextWriterTest, AReadOnlyFileIsNotWritten) {
  ASSERT_EQ(mkdir("real", 0755), 0);
  for (Mode mode : {Mode::Replace, Mode::Create, Mode::Append}) {
    for (const char* name : {"ro.txt", "link.txt"}) {
      SCOPED_TRACE(name);
      chmod("real/ro.txt", 0644);
      WriteText("real/ro.txt", "kept\n");
      ASSERT_EQ(chmod("real/ro.txt", 0444), 0);
      std::remove("link.txt");
      ASSERT_EQ(symlink("real/ro.txt", "link.txt"), 0);
      const std::string path = std::string(name) == "ro.txt" ? "real/ro.txt" : name;
      TextWriter out(path, mode);
      EXPECT_FALSE(out.IsOpen());
      EXPECT_TRUE(out.ReadOnly());
      out.Put("new\n");
      EXPECT_FALSE(out.Close());
      EXPECT_EQ(out.Reason(), "it is read-only");
      EXPECT_EQ(ReadText("real/ro.txt"), "kept\n");
      struct stat st;
      ASSERT_EQ(stat("real/ro.txt", &st), 0);
      EXPECT_EQ(st.st_mode & 07777, 0444u);
      EXPECT_EQ(Entries(scratch + "/real"), std::set<std::string>{"ro.txt"});
    }
  }
  // A file its owner may write is replaced, keeping its permissions.
  ASSERT_EQ(chmod("real/ro.txt", 0600), 0);
  EXPECT_TRUE(Write("real/ro.txt", Mode::Replace, "new\n"));
  EXPECT_EQ(ReadText("real/ro.txt"), "new\n");
}

// A name is followed through its links to the file a write lands in, also
// one not there yet; a chain longer than the system follows is refused.
TEST_F(TextWriterTest, LinksAreFollowedToTheFileTheyName) {
  ASSERT_EQ(mkdir("d", 0755), 0);
  ASSERT_EQ(symlink("d/new.txt", "dangling"), 0);
  ASSERT_EQ(symlink("dangling", "two"), 0);
  ASSERT_EQ(symlink("/nowhere/abs.txt", "abs"), 0);
  ASSERT_EQ(symlink("../up.txt", "d/rel"), 0);
  struct Case {
    const char* name;
    const char* path;
    bool via;
  } cases[] = {{"plain.txt", "plain.txt", false},
               {"dangling", "d/new.txt", true},
               {"two", "d/new.txt", true},
               {"abs", "/nowhere/abs.txt", true},
               {"d/rel", "d/../up.txt", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const WriteTarget t = ResolveWriteTarget(c.name);
    EXPECT_EQ(t.error, 0);
    EXPECT_EQ(t.path, c.path);
    EXPECT_EQ(t.via, c.via);
  }
  // 40 links are followed as the system follows them; 41 are not.
  WriteText("end.txt", "old\n");
  ASSERT_EQ(symlink("end.txt", "c1"), 0);
  for (int k = 2; k <= 41; ++k)
    ASSERT_EQ(symlink(("c" + std::to_string(k - 1)).c_str(), ("c" + std::to_string(k)).c_str()), 0);
  EXPECT_EQ(ResolveWriteTarget("c40").path, "end.txt");
  EXPECT_TRUE(Write("c40", Mode::Replace, "forty\n"));
  EXPECT_EQ(ReadText("end.txt"), "forty\n");
  EXPECT_EQ(ResolveWriteTarget("c41").error, ELOOP);
  TextWriter out("c41", Mode::Replace);
  EXPECT_FALSE(out.IsOpen());
  EXPECT_FALSE(out.Close());
  EXPECT_EQ(out.Reason(), std::strerror(ELOOP));
  struct stat st;
  ASSERT_EQ(lstat("c41", &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  EXPECT_EQ(ReadText("end.txt"), "forty\n");
  // Written through a dangling link: the link stays and the file appears.
  EXPECT_TRUE(Write("two", Mode::Replace, "made\n"));
  EXPECT_EQ(ReadText("d/new.txt"), "made\n");
  ASSERT_EQ(lstat("two", &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
}

// A process ended while a replacement is half written leaves the earlier
// file and no temporary: SIGKILL where temporaries have no name, SIGTERM,
// SIGINT and SIGHUP (whose handler removes named ones) always.
TEST_F(TextWriterTest, AnEndedProcessLeavesNoTemporary) {
  struct Case {
    int signal;
    bool unnamed;
  } cases[] = {{SIGKILL, true}, {SIGTERM, true}, {SIGTERM, false},
               {SIGINT, false}, {SIGHUP, false}, {SIGHUP, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.signal);
    SCOPED_TRACE(c.unnamed);
    if (c.unnamed && !UnnamedFilesHere()) continue;  // the file system has none
    WriteText("keep.txt", "old\n");
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      EndOnSignals();
      SetUnnamedTemporaries(c.unnamed);
      TextWriter a("keep.txt", Mode::Replace), b("other.txt", Mode::Replace);
      a.Put(std::string(100000, 'a'));
      b.Put("b");
      if (!a.Flush() || !b.Flush()) _exit(2);
      if (write(ready[1], "r", 1) != 1) _exit(2);
      for (;;) pause();
    }
    char r = 0;
    ASSERT_EQ(read(ready[0], &r, 1), 1);
    // The named temporaries are there while the writes are under way.
    if (!c.unnamed) {
      EXPECT_EQ(Entries(scratch).size(), 3u);
    } else {
      EXPECT_EQ(Entries(scratch), std::set<std::string>{"keep.txt"});
    }
    ASSERT_EQ(kill(pid, c.signal), 0);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == c.signal) << status;
    close(ready[0]);
    close(ready[1]);
    EXPECT_EQ(ReadText("keep.txt"), "old\n");
    EXPECT_EQ(Entries(scratch), std::set<std::string>{"keep.txt"});
  }
}

// The step of a temporary's life at which the child below ends itself.
const char* endAtStep = "";
void EndAtStep(const char* step) {
  if (std::strcmp(step, endAtStep) == 0) raise(SIGTERM);
}

// SIGTERM as each system call of a temporary's life returns (the one that
// makes or names it, the rename onto the file, the removal of a failed one)
// leaves the file old or new, whole, and no temporary: each name is known to
// the handler from before the call that makes it until after the call that
// takes it away.
TEST_F(TextWriterTest, ASignalAtEachStepOfATemporarysLifeLeavesNone) {
  struct Case {
    bool unnamed;
    bool writeFails;
    const char* step;
    const char* after;
  } cases[] = {
      {true, false, "link", "old\n"},    {true, false, "rename", "new\n"},
      {false, false, "create", "old\n"}, {false, false, "rename", "new\n"},
      {false, true, "create", "old\n"},  {false, true, "unlink", "old\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.step);
    SCOPED_TRACE(c.unnamed ? "unnamed" : "named");
    SCOPED_TRACE(c.writeFails ? "the write fails" : "the write succeeds");
    if (c.unnamed && !UnnamedFilesHere()) continue;  // the file system has none
    WriteText("keep.txt", "old\n");
    endAtStep = c.step;
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      EndOnSignals();
      SetUnnamedTemporaries(c.unnamed);
      SetWriteBudget(c.writeFails ? 0 : -1);
      SetTemporaryStepHook(&EndAtStep);
      Write("keep.txt", Mode::Replace, "new\n");
      _exit(3);  // the step never came
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
    EXPECT_EQ(ReadText("keep.txt"), c.after);
    EXPECT_EQ(Entries(scratch), std::set<std::string>{"keep.txt"});
  }
}

// A second end signal while the first is handled: at once (both pending
// when the handler starts), or during the save offer of a display that
// defers the first. Either ends the process and no temporary is left.
TEST_F(TextWriterTest, ASecondSignalWhileTheFirstIsHandledLeavesNoTemporary) {
  struct Case {
    const char* what;
    bool deferred;
    int second;
  } cases[] = {{"both at once", false, SIGINT},
               {"both at once, deferred", true, SIGINT},
               {"another during the save offer", true, SIGINT},
               {"the same again during the save offer", true, SIGTERM}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteText("keep.txt", "old\n");
    const bool atOnce = std::strstr(c.what, "at once") != nullptr;
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      EndOnSignals(c.deferred);
      SetUnnamedTemporaries(false);
      TextWriter out("keep.txt", Mode::Replace);
      out.Put("new\n");
      if (!out.Flush() || Entries(".").size() != 2) _exit(2);
      if (atOnce) {
        sigset_t both, before;
        sigemptyset(&both);
        sigaddset(&both, SIGTERM);
        sigaddset(&both, c.second);
        sigprocmask(SIG_BLOCK, &both, &before);
        raise(SIGTERM);
        raise(c.second);
        sigprocmask(SIG_SETMASK, &before, nullptr);
        // Deferred: the first is recorded, the second ends the process.
        _exit(3);
      }
      raise(SIGTERM);  // recorded: the display offers the save
      const int second = c.second;
      SetBeforeFatal([second] { raise(second); });
      EndIfSignalled();
      _exit(3);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFSIGNALED(status)) << status;
    EXPECT_TRUE(WTERMSIG(status) == SIGTERM || WTERMSIG(status) == c.second) << status;
    EXPECT_EQ(ReadText("keep.txt"), "old\n");
    EXPECT_EQ(Entries(scratch), std::set<std::string>{"keep.txt"});
  }
}

// A named temporary whose write fails is removed and the file kept.
TEST_F(TextWriterTest, ANamedTemporaryWhoseWriteFailsIsRemoved) {
  SetUnnamedTemporaries(false);
  for (long long budget : {0LL, 3LL}) {
    SCOPED_TRACE(budget);
    WriteText("keep.txt", "the user's values\n");
    SetWriteBudget(budget);
    TextWriter out("keep.txt", Mode::Replace);
    ASSERT_TRUE(out.IsOpen());
    out.Put("new values\n");
    EXPECT_EQ(Entries(scratch).size(), 2u);  // the named temporary beside the file
    EXPECT_FALSE(out.Close());
    EXPECT_EQ(out.Reason(), "No space left on device");
    EXPECT_EQ(ReadText("keep.txt"), "the user's values\n");
    EXPECT_EQ(Entries(scratch), std::set<std::string>{"keep.txt"});
    SetWriteBudget(-1);
  }
}

// A FIFO (also behind a link) is refused at once in every way of writing,
// with or without a reader: a write into one would wait for the reader.
TEST_F(TextWriterTest, AFifoIsRefusedWithoutWaiting) {
  ASSERT_EQ(mkfifo("pipe", 0644), 0);
  ASSERT_EQ(symlink("pipe", "link"), 0);
  for (bool reader : {false, true}) {
    const int fd = reader ? open("pipe", O_RDONLY | O_NONBLOCK) : -1;
    for (Mode mode : {Mode::Replace, Mode::Create, Mode::Append}) {
      for (const char* name : {"pipe", "link"}) {
        SCOPED_TRACE(name);
        TextWriter out(name, mode);
        EXPECT_FALSE(out.IsOpen());
        out.Put("x\n");
        EXPECT_FALSE(out.Close());
        EXPECT_EQ(out.Reason(), "it is a FIFO, not a regular file");
      }
    }
    if (fd >= 0) close(fd);
  }
  struct stat st;
  ASSERT_EQ(stat("pipe", &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
  EXPECT_EQ(Entries(scratch), (std::set<std::string>{"link", "pipe"}));
}

// Without unnamed files a replacement still takes its place whole.
TEST_F(TextWriterTest, NamedTemporariesReplaceAsUnnamedOnesDo) {
  for (bool unnamed : {true, false}) {
    SCOPED_TRACE(unnamed);
    SetUnnamedTemporaries(unnamed);
    WriteText("f.txt", "old\n");
    ASSERT_EQ(chmod("f.txt", 0640), 0);
    EXPECT_TRUE(Write("f.txt", Mode::Replace, "new\n"));
    EXPECT_EQ(ReadText("f.txt"), "new\n");
    struct stat st;
    ASSERT_EQ(stat("f.txt", &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(Entries(scratch), std::set<std::string>{"f.txt"});
  }
}

// A device is written in place, never replaced by a regular file, and its
// failed writes leave it the device it was. The device is a node of the
// test's own in its scratch folder (the full device's numbers, which fail
// every write with "No space left on device"), never a system device node;
// making one needs privileges, without which the case is skipped.
TEST_F(TextWriterTest, ADeviceIsWrittenInPlaceAndStaysADevice) {
  if (mknod("full", S_IFCHR | 0600, makedev(1, 7)) != 0) {
    GTEST_SKIP() << "no device node can be made here: " << std::strerror(errno);
  }
  for (Mode mode : {Mode::Create, Mode::Replace}) {
    SCOPED_TRACE(mode == Mode::Create ? "create" : "replace");
    {
      TextWriter out("full", mode);
      ASSERT_TRUE(out.IsOpen());
      out.Put("x\n");
      EXPECT_FALSE(out.Close());
      EXPECT_EQ(out.Reason(), "No space left on device");
    }
    struct stat st;
    ASSERT_EQ(stat("full", &st), 0);
    EXPECT_TRUE(S_ISCHR(st.st_mode));
    EXPECT_EQ(Entries(scratch), std::set<std::string>{"full"});
  }
}

}  // namespace
}  // namespace yol::test
