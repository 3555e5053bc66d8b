// The help book is well formed: every file its project lists exists, every
// contents and index entry and every link leads to an existing page and
// anchor, the pages declare utf-8 and are valid utf-8, and the copy beside
// the program matches the sources.
#include "app/HelpControllers.h"

#include <gtest/gtest.h>
#include <wx/dir.h>
#include <wx/filename.h>

#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace yol {
namespace {

std::string SourceHelpDir() { return std::string(YOL_SOURCE_DIR) + "/resources/help"; }

bool ReadWhole(const std::string& path, std::string* text) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream all;
  all << in.rdbuf();
  *text = all.str();
  return true;
}

std::string Slurp(const std::string& path) {
  std::string text;
  EXPECT_TRUE(ReadWhole(path, &text)) << "cannot read " << path;
  return text;
}

bool IsValidUtf8(const std::string& s) {
  for (size_t i = 0; i < s.size();) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    size_t extra;
    if (c < 0x80)
      extra = 0;
    else if ((c & 0xE0) == 0xC0)
      extra = 1;
    else if ((c & 0xF0) == 0xE0)
      extra = 2;
    else if ((c & 0xF8) == 0xF0)
      extra = 3;
    else
      return false;
    if (i + extra >= s.size() && extra > 0) return false;
    for (size_t k = 1; k <= extra; ++k)
      if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
    i += extra + 1;
  }
  return true;
}

struct Project {
  std::map<std::string, std::string> options;
  std::vector<std::string> files;
};

Project ReadProject(const std::string& path) {
  Project p;
  std::istringstream in(Slurp(path));
  std::string line, section;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty()) continue;
    if (line.front() == '[') {
      section = line;
    } else if (section == "[OPTIONS]") {
      const size_t eq = line.find('=');
      if (eq != std::string::npos) p.options[line.substr(0, eq)] = line.substr(eq + 1);
    } else if (section == "[FILES]") {
      p.files.push_back(line);
    }
  }
  return p;
}

// The Local targets of a contents or index file; also checks each entry has a name.
std::vector<std::string> Locals(const std::string& path) {
  const std::string text = Slurp(path);
  const std::regex object(R"re(<OBJECT\s+type="text/sitemap">([\s\S]*?)</OBJECT>)re",
                          std::regex::icase);
  const std::regex name(R"re(<param\s+name="Name"\s+value="([^"]+)">)re", std::regex::icase);
  const std::regex local(R"re(<param\s+name="Local"\s+value="([^"]+)">)re", std::regex::icase);
  std::vector<std::string> locals;
  for (auto it = std::sregex_iterator(text.begin(), text.end(), object);
       it != std::sregex_iterator(); ++it) {
    const std::string body = (*it)[1];
    std::smatch m;
    EXPECT_TRUE(std::regex_search(body, m, name)) << path << ": entry without a name";
    if (std::regex_search(body, m, local))
      locals.push_back(m[1]);
    else
      ADD_FAILURE() << path << ": entry without a page";
  }
  return locals;
}

// Checks that target ("page.html" or "page.html#anchor") is a listed page
// that holds the anchor.
void ExpectTarget(const std::string& dir, const std::set<std::string>& listed,
                  const std::string& target, const std::string& from) {
  const size_t hash = target.find('#');
  const std::string page = target.substr(0, hash);
  EXPECT_EQ(listed.count(page), 1u)
      << from << " points at " << target << ", which the project does not list";
  std::string text;
  if (!ReadWhole(dir + "/" + page, &text)) {
    ADD_FAILURE() << from << " points at " << target << ", which does not exist";
    return;
  }
  if (hash != std::string::npos) {
    const std::string anchor = "name=\"" + target.substr(hash + 1) + "\"";
    EXPECT_NE(text.find(anchor), std::string::npos)
        << from << " points at " << target << ", whose anchor is missing";
  }
}

void CheckBook(const std::string& dir) {
  SCOPED_TRACE(dir);
  const std::string hhp = dir + "/dadideve.hhp";
  ASSERT_TRUE(wxFileName::FileExists(hhp));
  const Project p = ReadProject(hhp);
  for (const char* key : {"Contents file", "Index file", "Default topic", "Title"})
    EXPECT_FALSE(p.options.count(key) == 0 || p.options.at(key).empty()) << key;
  ASSERT_FALSE(p.files.empty());

  const std::set<std::string> listed(p.files.begin(), p.files.end());
  EXPECT_EQ(listed.size(), p.files.size()) << "a page is listed twice";
  for (const std::string& f : p.files) EXPECT_TRUE(wxFileName::FileExists(dir + "/" + f)) << f;
  for (const char* key : {"Contents file", "Index file"})
    EXPECT_TRUE(wxFileName::FileExists(dir + "/" + p.options.at(key))) << key;
  ExpectTarget(dir, listed, p.options.at("Default topic"), "Default topic");

  // Every page in the folder is listed, and reached from the contents.
  wxArrayString pages;
  wxDir::GetAllFiles(dir, &pages, "*.html", wxDIR_FILES);
  for (const wxString& page : pages) {
    const std::string nameOnly = wxFileName(page).GetFullName().ToStdString();
    EXPECT_EQ(listed.count(nameOnly), 1u) << nameOnly << " is not listed";
  }
  std::set<std::string> inContents;
  for (const std::string& local : Locals(dir + "/" + p.options.at("Contents file"))) {
    ExpectTarget(dir, listed, local, "contents");
    inContents.insert(local.substr(0, local.find('#')));
  }
  EXPECT_EQ(inContents, listed);
  const std::vector<std::string> index = Locals(dir + "/" + p.options.at("Index file"));
  EXPECT_FALSE(index.empty());
  for (const std::string& local : index) ExpectTarget(dir, listed, local, "index");

  // Pages: utf-8 declared and used, a title, and links that lead somewhere.
  const std::regex meta(
      R"re(<meta\s+http-equiv="Content-Type"\s+content="text/html;\s*charset=utf-8">)re",
      std::regex::icase);
  const std::regex title(R"re(<title>[^<]+</title>)re", std::regex::icase);
  const std::regex href(R"re(href="([^"]+)")re", std::regex::icase);
  for (const std::string& f : p.files) {
    std::string text;
    if (!ReadWhole(dir + "/" + f, &text)) continue;
    EXPECT_TRUE(std::regex_search(text, meta)) << f << " does not declare utf-8";
    EXPECT_TRUE(IsValidUtf8(text)) << f;
    EXPECT_TRUE(std::regex_search(text, title)) << f << " has no title";
    for (auto it = std::sregex_iterator(text.begin(), text.end(), href);
         it != std::sregex_iterator(); ++it) {
      const std::string target = (*it)[1];
      EXPECT_EQ(target.find(':'), std::string::npos) << f << " links outside the book: " << target;
      ExpectTarget(dir, listed, target, f);
    }
  }
}

TEST(HelpBook, SourcesAreWellFormed) { CheckBook(SourceHelpDir()); }

// A page's text with its markup taken out and every run of white space made
// one blank, as a reader sees it.
std::string Readable(const std::string& page) {
  std::string text =
      std::regex_replace(Slurp(SourceHelpDir() + "/" + page), std::regex("<[^>]*>"), "");
  text = std::regex_replace(text, std::regex("&gt;"), ">");
  return std::regex_replace(text, std::regex("\\s+"), " ");
}

// What the help says agrees with what the program does: each page holds the
// texts that describe the behaviour, and none of the claims it used to make
// that the program does not bear out.
TEST(HelpBook, SaysWhatTheProgramDoes) {
  const struct {
    const char* page;
    std::vector<const char*> says;
    std::vector<const char*> doesNotSay;
  } claims[] = {
      // Prediction inputs have the field inputs' columns (the run reads
      // Number of field inputs columns).
      {"datafiles.html",
       {"one column per field input"},
       {"one column per code input, at most 1000"}},
      {"project.html", {"The prediction inputs file has one column per field input"}, {}},
      // Tune MH is saved with the project and marks it modified.
      {"menus.html",
       {"the choice is saved with the project, which a change of it marks as modified"},
       {}},
      // Tune MH acts only through the project file's MCMC switch, which no
      // control sets; it does not switch the chain's tuning.
      {"menus.html",
       {"Acts only when the MCMC switch of the project file (its fourth line) is on, which no "
        "control of the program sets",
        "With the MCMC switch off, as in every project the program makes, Tune MH changes "
        "nothing in a run"},
       {"Switch automatic tuning of the Metropolis-Hastings proposals on or off"}},
      // A never-saved project is saved before it runs, so that its results
      // land in its own folder.
      {"menus.html",
       {"Save the project before its first run: its results are written to its folder"},
       {}},
      {"start.html",
       {"Save the project before its first run: its results are written to its folder",
        "it is saved before its first run"},
       {"never been saved uses the program's current folder"}},
      // Names without a folder resolve in the project's folder, which Open
      // (and saving under a name) makes the current folder.
      {"start.html",
       {"A file name without a folder refers to the folder of the project file"},
       {"not to the folder of the project file"}},
      // The data windows' close box asks this, and Yes drops the edits.
      {"design.html",
       {"\"Input text is changed / Are you sure you want to exit?\"", "\"Output text is changed\"",
        "Yes closes the window and drops the changes"},
       {"asks whether to save them", "replaced without asking"}},
      // The joint-effects list toggles a row per click.
      {"project.html", {"A click on a row selects it, a second click deselects it again"}, {}},
      {"results.html", {"read \"not fitted\""}, {}},
  };
  for (const auto& claim : claims) {
    SCOPED_TRACE(claim.page);
    const std::string text = Readable(claim.page);
    for (const char* s : claim.says) EXPECT_NE(text.find(s), std::string::npos) << s;
    for (const char* s : claim.doesNotSay) EXPECT_EQ(text.find(s), std::string::npos) << s;
  }
}

TEST(HelpBook, CopyBesideTheProgramMatchesTheSources) {
  const std::string copy = HelpDirectory().ToStdString();
  CheckBook(copy);
  wxArrayString files;
  wxDir::GetAllFiles(SourceHelpDir(), &files, wxEmptyString, wxDIR_FILES);
  ASSERT_FALSE(files.empty());
  for (const wxString& file : files) {
    const std::string name = wxFileName(file).GetFullName().ToStdString();
    std::string there;
    ASSERT_TRUE(ReadWhole(copy + "/" + name, &there)) << name << " was not copied";
    EXPECT_EQ(there, Slurp(file.ToStdString())) << name << " differs from its source";
  }
}

}  // namespace
}  // namespace yol
