#pragma once

// The optional parts of basinpost-report that need a large library (GDAL for the GeoPackage, and
// the like) are modules of their own: shared libraries loaded only by a run that asks for them.
// Linked into the program, such a library and the hundred it brings would be loaded by every run.
//
// A module is found from the program's own file (its real path, symbolic links resolved), never
// from the working directory or the environment, so that no model directory can plant one:
// beside the program, as in the build tree, or else in the module directory of the installed
// layout (lib/basinpost/ beside the bin/ that holds the program). The module and the program come
// from one build; the version at the head of the module's table tells one of another build apart.

#include <string>
#include <vector>

#include "textio/status.hpp"

namespace basinpost::report {

// What a module is, for finding it, checking it and naming it in messages.
struct ReportModule {
  const char* option;  // the option that needs it, which its messages begin with: "--gpkg"
  const char* what;    // what it is, in words: "the GeoPackage writer"
  const char* file;    // its file name: "basinpost-report-gdal.so"
  const char* entry;   // its one entry: an extern "C" function without arguments that returns
                       // a pointer to the module's table, a struct whose first member is an int
  int version;         // the version that the table's first member must hold
};

// Where the module file `file` is looked for, in this order, for the program whose own file is
// `program` (an absolute path): beside it, then in the installed layout's module directory.
std::vector<std::string> module_places(const std::string& program, const std::string& file);

// Loads `module` and gives its table. The first call loads it; later calls find it loaded. It
// stays loaded until the program ends, as the libraries it brings are not made to be unloaded.
// Fails with one line that begins "basinpost-report: OPTION: " and says that the program's own
// file cannot be found, that the module cannot be loaded (with the place and the loader's reason)
// or that the file at that place is not this build's module.
Status load_report_module(const ReportModule& module, const void*& table);

// The same, giving the table as the module's own type `Table`.
template <typename Table>
Status load_report_module(const ReportModule& module, const Table*& table) {
  const void* found = nullptr;
  const Status s = load_report_module(module, found);
  table = static_cast<const Table*>(found);
  return s;
}

}  // namespace basinpost::report
