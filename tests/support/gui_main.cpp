// Test main for the GUI: starts the toolkit and the application object on
// the Xvfb display, turns toolkit asserts into test failures, then runs the tests.
#include <gtest/gtest.h>
#include <wx/evtloop.h>
#include <wx/log.h>
#include <wx/wx.h>

#include <cstring>
#include <dlfcn.h>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

#include "app/NorvoApp.h"
#include "tests/support/ToolkitWarnings.h"

wxIMPLEMENT_APP_NO_MAIN(yol::NorvoApp);

namespace {
void FailOnAssert(const wxString& file, int line, const wxString& func, const wxString& cond,
                  const wxString& msg) {
  ADD_FAILURE_AT(file.utf8_str(), line) << "toolkit assert in " << func.utf8_str() << ": "
                                        << cond.utf8_str() << " " << msg.utf8_str();
}

// GTK complains about every scrollbar that is laid out smaller than its
// arrows ("gtk_box_gadget_distribute: assertion 'size >= 0' failed in
// GtkScrollbar"), which small test windows do all the time; the flood would
// hide the messages that matter. A GLib log writer keeps every warning and
// critical for TakeToolkitWarnings, drops the scrollbar ones from the
// terminal and hands every other message to GLib's own writer. (The toolkit installs no writer
// of its own unless the program allows it to.) GLib is reached through the
// dynamic linker, as its headers are no part of the build.
struct GLogField {
  const char* key;
  const void* value;
  long length;  // -1: value is a NUL-terminated string
};
using GLogWriter = int (*)(int level, const GLogField* fields, unsigned long n, void* data);
using GLogSetWriter = void (*)(GLogWriter writer, void* data, void (*destroy)(void*));
constexpr int kGLogWriterHandled = 1;
constexpr int kGLogLevelCritical = 1 << 3, kGLogLevelWarning = 1 << 4;
GLogWriter glibDefaultWriter = nullptr;
std::vector<std::string> toolkitWarnings;

const char* MessageOf(const GLogField* fields, unsigned long n) {
  for (unsigned long i = 0; i < n; ++i)
    if (std::strcmp(fields[i].key, "MESSAGE") == 0 && fields[i].length == -1)
      return static_cast<const char*>(fields[i].value);
  return nullptr;
}

bool IsScrollbarCritical(const char* message) {
  return message && std::strstr(message, "gtk_box_gadget_distribute") &&
         std::strstr(message, "GtkScrollbar");
}

int KeepWarningsDropScrollbarCriticals(int level, const GLogField* fields, unsigned long n,
                                       void* data) {
  const char* message = MessageOf(fields, n);
  if ((level & (kGLogLevelCritical | kGLogLevelWarning)) && message)
    toolkitWarnings.emplace_back(message);
  if (IsScrollbarCritical(message)) return kGLogWriterHandled;
  return glibDefaultWriter(level, fields, n, data);
}

// Watchdog: an unexpected modal dialog must not hang the run. Each test has
// its own allowance, so that the whole suite in one process may take as long
// as its tests need. The allowance holds on a machine many times over
// loaded, and still ends before the test's own timeout (tests/CMakeLists.txt).
constexpr unsigned kWatchdogSeconds = 540;

class Watchdog : public testing::EmptyTestEventListener {
  void OnTestStart(const testing::TestInfo&) override { alarm(kWatchdogSeconds); }
  void OnTestEnd(const testing::TestInfo&) override { alarm(0); }
};

void FilterGtkScrollbarCriticals() {
  auto setWriter = reinterpret_cast<GLogSetWriter>(dlsym(RTLD_DEFAULT, "g_log_set_writer_func"));
  glibDefaultWriter = reinterpret_cast<GLogWriter>(dlsym(RTLD_DEFAULT, "g_log_writer_default"));
  if (setWriter && glibDefaultWriter)
    setWriter(KeepWarningsDropScrollbarCriticals, nullptr, nullptr);
}
}  // namespace

namespace yol::test {
std::vector<std::string> TakeToolkitWarnings() { return std::exchange(toolkitWarnings, {}); }
}  // namespace yol::test

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  if (testing::GTEST_FLAG(list_tests)) return RUN_ALL_TESTS();
  alarm(kWatchdogSeconds);  // the toolkit's start-up
  testing::UnitTest::GetInstance()->listeners().Append(new Watchdog);
  FilterGtkScrollbarCriticals();
  if (!wxEntryStart(argc, argv) || !wxTheApp->CallOnInit()) {
    std::fprintf(stderr, "cannot start the toolkit (is there a display?)\n");
    return 1;
  }
  wxSetAssertHandler(FailOnAssert);
  // Toolkit messages go to the terminal; the main window's log target, which
  // this replaces, is ours to delete.
  delete wxLog::SetActiveTarget(new wxLogStderr);
  int result = 1;
  {
    wxEventLoop loop;
    wxEventLoopBase::SetActive(&loop);
    result = RUN_ALL_TESTS();
    if (wxWindow* top = wxTheApp->GetTopWindow()) top->Destroy();
    wxTheApp->ProcessPendingEvents();
  }
  wxTheApp->OnExit();
  wxEntryCleanup();
  return result;
}
