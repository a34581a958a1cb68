/*
 * Matches the argument list against two exact words and builds the texts printed for them. The
 * list of output files in the help is generated from kRunOutputs, so it follows the table when
 * rows are added or renamed.
 */
#include "run/program_arguments.hpp"

#include "model/model_files.hpp"

namespace basinpost {

// The size is tested first, so args[0] is not read from an empty list, and --help next to another
// argument gives an ordinary run.
ProgramRequest program_request(const std::vector<std::string_view>& args) {
  if (args.size() != 1) return ProgramRequest::run;
  if (args[0] == "--help") return ProgramRequest::help;
  if (args[0] == "--version") return ProgramRequest::version;
  return ProgramRequest::run;
}

std::string basinpost_usage() {
  // The output files, in lines of at most 80 columns.
  std::string outputs;
  std::size_t line = 0;
  for (const RunOutputRow& row : kRunOutputs) {
    // The last row is known by its address, which works only while the loop binds row by reference
    // to the table itself.
    const bool last = &row == std::end(kRunOutputs) - 1;
    const std::string name = std::string(row.name) + (last ? ".\n" : ",");
    if (line > 0 && line + 1 + name.size() > 80) {
      outputs += "\n";
      line = 0;
    }
    outputs += line == 0 ? "  " : " ";
    outputs += name;
    line += (line == 0 ? 2 : 1) + name.size();
  }
  return "usage: basinpost\n"
         "       basinpost --help | --version\n"
         "\n"
         "Post-processes a model run in the current directory. Asks for the project name on\n"
         "standard input (sh for sh.mesh, sh.riv, sh.GW.txt, ...; in scripts: echo sh | "
         "basinpost),\n"
         "reads the mesh, the river network and the model's output series, prints one progress\n"
         "line per output step and writes, in the current directory,\n" +
         outputs +
         "It reads start.txt (the start date), obs (the observed discharge) and outletID (the\n"
         "segment whose discharge is reported) when they are there.\n"
         "\n"
         "Arguments (each alone; any others are ignored):\n"
         "  --help     print this help and exit\n"
         "  --version  print the version and exit\n"
         "\n"
         "Environment:\n"
         "  BASINPOST_THREADS  the number of threads that read the model output (default: one per\n"
         "                     usable core)\n"
         "\n"
         "Exit status: 0 after a complete run, 1 after an error (one line on standard error).\n"
         "See basinpost(1); basinpost-report makes a report page of the outputs.\n";
}

std::string basinpost_version_line(std::string_view version) {
  return "basinpost " + std::string(version) + "\n";
}

}  // namespace basinpost
