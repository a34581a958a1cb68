#pragma once

// What basinpost's command line asks for. The program works in its directory and asks for the
// project name on the console; of its arguments only "--help" and "--version", each given alone,
// change that. Any other arguments are ignored, as they always were, so that the dialogue of a
// script that passes some stays as it is.

#include <string>
#include <string_view>
#include <vector>

namespace basinpost {

enum class ProgramRequest { run, help, version };

// What the arguments (without the program name) ask for.
ProgramRequest program_request(const std::vector<std::string_view>& args);

// The text of --help.
std::string basinpost_usage();

// The line of --version: "basinpost VERSION".
std::string basinpost_version_line(std::string_view version);

}  // namespace basinpost
