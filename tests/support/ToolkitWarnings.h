// The toolkit's own warnings and criticals (GTK's, as GLib logs them) that
// came while the GUI tests ran: a test takes them to show that the windows it
// drives give the toolkit nothing to complain of.
#pragma once

#include <string>
#include <vector>

namespace yol::test {

// The messages since the last call, oldest first; the list starts afresh.
std::vector<std::string> TakeToolkitWarnings();

}  // namespace yol::test
