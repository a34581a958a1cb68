#pragma once

// The version of this build, which both programs give with --version and the report's pages in
// their footer.

#include <string_view>

namespace basinpost {

// The project's version, followed by the checkout's `git describe` when the programs were built
// from a git checkout: "1.0.0", or "1.0.0 (git v1.0.0-3-g1a2b3c4-dirty)".
std::string_view build_version();

}  // namespace basinpost
