// The project consistency check: whether the settings record describes a
// project that can be analysed. Used by Open, New and Run; silent, each
// caller decides what the user sees.
#pragma once

#include <wx/string.h>

#include <vector>

namespace yol {

// Counts beyond these cannot be run to an end or written in reasonable time
// and space: the chain's iterations, the realisations it stores, and the
// effects grid (its joint-effect covariance has gridsize^4 entries, factorised
// at a cost growing as gridsize^6).
constexpr int kMaxIterations = 10000000;
constexpr int kMaxSamples = 100000;
constexpr int kMaxJointGridSize = 50;

// The label of the field that sets the number of samples (realisations), as
// the messages about that number name it.
constexpr const char* kSamplesLabel = "Function Realisations";

// Why the chain cannot run with these counts (one line, no line end), or
// empty: the thinning, the iterations against their limit and the burn-in,
// and the samples against the iterations kept.
wxString ChainCountsReason(int iter, int burn, int thin, int nsamp);
// The reason given for more samples than kMaxSamples.
wxString SamplesLimitReason();
// Why an input of this name cannot have this normal law (mean and
// variance) or this uniform law (bounds), as a sentence naming the input and
// the values; empty when it can.
wxString NormalInputReason(const wxString& name, double mean, double variance);
wxString UniformInputReason(const wxString& name, double lower, double upper);

// Sets NorvoOptions::OptionsValid and returns it. The counts are checked
// wherever the run uses them: the chain's (iterations, burn-in, thinning,
// samples, the tuning file) whenever the chain runs, which is with usemcmc on
// and with field data whatever usemcmc says; the samples also wherever they
// set a number of realisations (effects, predictions drawn as realisations).
bool projectValidityCheck();
// The same rule, also refusing result files that would overwrite projectFile
// (the project's own file, when it has one).
bool projectValidityCheck(const wxString& projectFile);

// Why the settings record fails the check (one line, no line end), or empty
// when it passes. Does not set OptionsValid.
wxString ProjectInvalidReason(const wxString& projectFile = wxString());

// A file name with its role in the project, as a message names it.
struct NamedFile {
  wxString role;
  wxString name;
};
// The first result file whose name is that of one of the files the project
// reads (or of another result file), as a message: "the main effects file
// x.txt is also the code inputs file". Empty names are not compared. Names
// are compared as the files they stand for, never as text: each followed
// through its symbolic links to where a write lands (also a file not there
// yet), an existing file known by device and inode, one not there yet by its
// folder and its own name. So "./a.txt" and "a.txt" are one file, "l/../a.txt"
// is the a.txt beside the folder l links to, and a result name that is a
// symbolic or hard link to another file (or to another result) is refused
// naming both files. A result name whose links cannot be followed to a file
// (more than 40 of them) is refused too: "... cannot be written: " and the
// system's reason; so is a result that exists and is neither a regular file
// nor a folder (a FIFO, a device): "... is a FIFO, not a regular file: ...".
wxString ResultNameCollision(const std::vector<NamedFile>& readFiles,
                             const std::vector<NamedFile>& resultFiles);
// The result files that every run writes under fixed names in the current folder.
const std::vector<wxString>& FixedResultFiles();
// The result files a run of the project in the settings record may write,
// with their roles: the MH tuning file where the chain runs, the files the
// settings name, then the fixed ones.
std::vector<NamedFile> ProjectResultFiles();

}  // namespace yol
