#include "project/ProjectCheck.h"

#include "project/NorvoOptions.h"
#include "seam/TextWriter.h"

#include <sys/stat.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <string>

namespace yol {
namespace {

using O = NorvoOptions;

wxString Limit(const wxString& what, int limit) {
  return what + wxString::Format(" may be at most %d", limit);
}

// The chain runs whenever the project has field data, whatever usemcmc says,
// and so reads the iterations, burn-in, thinning and samples.
bool ChainRuns() { return O::usemcmc || !O::FieldInputDataFile.empty(); }

// The samples set the number of realisations wherever realisations are drawn:
// at the chain's realisation points, for main and joint effects, and for
// predictions drawn as realisations.
bool SamplesUsed() {
  return ChainRuns() || O::maineff || O::jointeff ||
         (!O::PredInputFile.empty() && O::predchoice == O::kRealisations);
}

wxString ChainReason() {
  const wxString counts = ChainCountsReason(O::iter, O::burn, O::thin, O::nsamp);
  if (!counts.empty()) return counts;
  if (O::MHFile.empty()) return "the MH tuning file is not specified";
  return wxString();
}

wxString CountsReason() {
  if (ChainRuns()) {
    const wxString reason = ChainReason();
    if (!reason.empty()) return reason;
  }
  if (SamplesUsed() && O::nsamp > kMaxSamples) return SamplesLimitReason();
  if ((O::maineff || O::jointeff) && O::gridsize < 2)
    return "the effects grid size must be at least 2";
  if (O::jointeff && O::gridsize > kMaxJointGridSize)
    return Limit("with joint effects the effects grid size", kMaxJointGridSize);
  return wxString();
}

wxString FilesReason() {
  if (O::InputDataFile.empty()) return "the code inputs file is not specified";
  if (O::OutputDataFile.empty()) return "the code outputs file is not specified";
  if (O::maineff && O::MainEffectsFile.empty()) return "the main effects file is not specified";
  if (O::jointeff && O::JointEffectsFile.empty()) return "the joint effects file is not specified";
  if (O::FieldInputDataFile.empty() != O::FieldOutputDataFile.empty())
    return "the field inputs and field outputs files must both be specified";
  if (!O::PredInputFile.empty()) {
    if (O::PredictionsFile.empty()) return "the predictions file is not specified";
    if (O::predchoice != O::kRealisations && O::PredictionsVFile.empty())
      return "the predictions variance file is not specified";
  }
  return wxString();
}

// The file a name stands for: where a write to it lands, every symbolic
// link followed (also one to a file that does not exist yet). An existing
// file is known by its device and inode, a file not there yet by the
// identity of its folder and its own name; names are never compared as text.
struct Identity {
  int error = 0;          // the name cannot be followed to a file (ELOOP)
  bool via = false;       // the name is a symbolic link
  bool exists = false;    // the file exists: device and inode are its own
  bool inFolder = false;  // its folder exists: folder and leaf say where it lands
  dev_t device = 0;
  ino_t inode = 0;
  mode_t mode = 0;  // an existing file's type
  dev_t folderDevice = 0;
  ino_t folderInode = 0;
  std::string leaf;

  // The same place in the same folder.
  bool SameName(const Identity& o) const {
    return inFolder && o.inFolder && folderDevice == o.folderDevice &&
           folderInode == o.folderInode && leaf == o.leaf;
  }
  bool operator==(const Identity& o) const {
    if (error || o.error) return false;
    if (exists != o.exists) return false;
    if (exists) return device == o.device && inode == o.inode;
    return SameName(o);
  }
};

// What an existing result that is neither a regular file nor a folder is (a
// folder fails as it is written, with the system's reason); nullptr else.
// Its write would wait for a reader (a FIFO) or go where no result is kept.
const char* NotRegular(const Identity& id) {
  if (!id.exists || S_ISREG(id.mode) || S_ISDIR(id.mode)) return nullptr;
  if (S_ISFIFO(id.mode)) return "a FIFO";
  if (S_ISSOCK(id.mode)) return "a socket";
  if (S_ISCHR(id.mode)) return "a character device";
  if (S_ISBLK(id.mode)) return "a block device";
  return "a special file";
}

Identity IdentityOf(const wxString& name) {
  Identity id;
  const wxCharBuffer path = name.fn_str();
  if (!path.data() || !*path.data()) {
    id.error = ENOENT;
    return id;
  }
  const WriteTarget target = ResolveWriteTarget(path.data());
  id.via = target.via;
  if ((id.error = target.error) != 0) return id;
  const size_t slash = target.path.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : target.path.substr(0, slash + 1);
  id.leaf = slash == std::string::npos ? target.path : target.path.substr(slash + 1);
  struct stat st;
  if (::stat(folder.c_str(), &st) == 0) {
    id.inFolder = true;
    id.folderDevice = st.st_dev;
    id.folderInode = st.st_ino;
  }
  if (::stat(target.path.c_str(), &st) == 0) {
    id.exists = true;
    id.mode = st.st_mode;
    id.device = st.st_dev;
    id.inode = st.st_ino;
  }
  return id;
}

}  // namespace

wxString ChainCountsReason(int iter, int burn, int thin, int nsamp) {
  if (thin < 1) return wxString::Format("the thinning interval (%d) must be at least 1", thin);
  if (iter > kMaxIterations) return Limit("the number of iterations", kMaxIterations);
  if (iter <= burn)
    return wxString::Format("the iterations (%d) must be more than the burn-in (%d)", iter, burn);
  const int kept = (iter - burn) / thin;
  if (nsamp > kept)
    return wxString::Format(
        "the %s (%d) must be at most (iterations - burn-in) / thinning = (%d - %d) / %d = %d",
        kSamplesLabel, nsamp, iter, burn, thin, kept);
  if (kept < 1)
    return wxString::Format(
        "the thinning interval (%d) must be at most iterations - burn-in = %d - %d = %d, so that "
        "the chain keeps a sample",
        thin, iter, burn, iter - burn);
  return wxString();
}

wxString SamplesLimitReason() { return Limit(wxString("the ") + kSamplesLabel, kMaxSamples); }

wxString NormalInputReason(const wxString& name, double mean, double variance) {
  if (std::isfinite(mean) && variance > 0 && std::isfinite(variance)) return wxString();
  return "Input " + name + " has the mean " + wxString::Format("%g", mean) + " and the variance " +
         wxString::Format("%g", variance) +
         ": a normal input needs a finite mean and a positive variance";
}

wxString UniformInputReason(const wxString& name, double lower, double upper) {
  if (std::isfinite(lower) && std::isfinite(upper) && lower < upper) return wxString();
  return "Input " + name + " has the range " + wxString::Format("%g", lower) + " to " +
         wxString::Format("%g", upper) + ": a uniform input needs a minimum below its maximum";
}

const std::vector<wxString>& FixedResultFiles() {
  static const std::vector<wxString> names = {"badmatrix.txt",
                                              "bias_mu_out.dat",
                                              "bias_precision_out.dat",
                                              "bias_rough_out.dat",
                                              "bias_sigmasq_out.dat",
                                              "cvpredmeans.txt",
                                              "cvpredvars.txt",
                                              "emulator_ainv.txt",
                                              "emulator_ainvh.txt",
                                              "emulator_g.txt",
                                              "emulator_inv_hainvh.txt",
                                              "emulator_minmax.txt",
                                              "emulator_mu_out.dat",
                                              "emulator_nprecision_out.dat",
                                              "emulator_nsigmasq_out.dat",
                                              "emulator_precision_out.dat",
                                              "emulator_rough_out.dat",
                                              "emulator_scale.txt",
                                              "emulator_sigmasq_out.dat",
                                              "emulator_training_inputs.txt",
                                              "error_precision_out.dat",
                                              "error_sigmasq_out.dat",
                                              "theta_out.dat",
                                              "uncertainty_totaleffects_out.dat"};
  return names;
}

wxString ResultNameCollision(const std::vector<NamedFile>& readFiles,
                             const std::vector<NamedFile>& resultFiles) {
  // Each file as the file it is: a symbolic or hard link to a file is that
  // file under another name.
  struct Seen {
    const NamedFile* file;
    Identity id;
  };
  std::vector<Seen> seen;
  for (const NamedFile& f : readFiles)
    if (!f.name.empty()) seen.push_back({&f, IdentityOf(f.name)});
  for (const NamedFile& r : resultFiles) {
    if (r.name.empty()) continue;
    const Identity id = IdentityOf(r.name);
    if (id.error)
      return "the " + r.role + " " + r.name + " cannot be written: " + std::strerror(id.error);
    if (const char* kind = NotRegular(id))
      return "the " + r.role + " " + r.name + " is " + kind +
             ", not a regular file: a result is written only into a regular file";
    for (const Seen& s : seen) {
      if (!(s.id == id)) continue;
      if (id.SameName(s.id) && !id.via && !s.id.via)
        return "the " + r.role + " " + r.name + " is also the " + s.file->role;
      return "the " + r.role + " " + r.name + " is a link to the " + s.file->role + " " +
             s.file->name + ": writing it would overwrite " + s.file->name;
    }
    seen.push_back({&r, id});
  }
  return wxString();
}

wxString ProjectInvalidReason(const wxString& projectFile) {
  wxString reason = CountsReason();
  if (reason.empty()) reason = FilesReason();
  if (!reason.empty()) return reason;
  // Whatever files are named, the field inputs are among the code inputs.
  if (O::nfieldinputs > O::ninputs)
    return "the number of field inputs is greater than the number of code inputs";
  if (O::outputchoice < 0 || O::outputchoice > 32) return "the output column is out of range";

  const std::vector<NamedFile> reads = {{"project file", projectFile},
                                        {"code inputs file", O::InputDataFile},
                                        {"code outputs file", O::OutputDataFile},
                                        {"field inputs file", O::FieldInputDataFile},
                                        {"field outputs file", O::FieldOutputDataFile},
                                        {"prediction inputs file", O::PredInputFile}};
  return ResultNameCollision(reads, ProjectResultFiles());
}

std::vector<NamedFile> ProjectResultFiles() {
  std::vector<NamedFile> results;
  if (ChainRuns()) results.push_back({"MH tuning file", O::MHFile});
  if (O::maineff) results.push_back({"main effects file", O::MainEffectsFile});
  if (O::jointeff) results.push_back({"joint effects file", O::JointEffectsFile});
  if (!O::PredInputFile.empty()) {
    results.push_back({"predictions file", O::PredictionsFile});
    if (O::predchoice != O::kRealisations)
      results.push_back({"predictions variance file", O::PredictionsVFile});
    if (O::FieldInputDataFile.size())
      results.push_back({"bias predictions file", O::BiasPredictionsFile});
  }
  for (const wxString& name : FixedResultFiles()) results.push_back({"result file", name});
  return results;
}

bool projectValidityCheck(const wxString& projectFile) {
  NorvoOptions::OptionsValid = ProjectInvalidReason(projectFile).empty();
  return NorvoOptions::OptionsValid;
}

bool projectValidityCheck() { return projectValidityCheck(wxString()); }

}  // namespace yol
