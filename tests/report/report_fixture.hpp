#pragma once

// Helpers for the basinpost-report tests: a fresh directory per test, a small set of report files
// written into it as basinpost writes them, and runs of a program there with arguments.

#include <stdlib.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "run_helpers.hpp"

namespace report_test {

// A fresh directory per test and runs of a program there: the helpers of the post-processor's
// own whole-program tests.
using ProgramResult = basinpost_test::RunResult;
using TempDir = basinpost_test::ModelDir;

// Runs `program` with `args` in the directory `dir`, with `input` on standard input.
inline ProgramResult run_program(const std::string& program, const std::vector<std::string>& args,
                                 const std::filesystem::path& dir, const std::string& input = "") {
  return basinpost_test::run_program(program, args, dir, input);
}

// Fixes the time the pages give in their footer (SOURCE_DATE_EPOCH), so that two runs of a test
// make the same page whenever they run; called in the child before the program starts.
inline void fix_page_date() {
  ::setenv("SOURCE_DATE_EPOCH", "1700000000", 1);
}

// Runs basinpost-report in `dir`, with the pages' time fixed.
ProgramResult run_report_command(const std::filesystem::path& dir,
                                 const std::vector<std::string>& args = {});

// Writes the report files of a run whose simulated discharge is `sim` and whose discharge.txt
// carries `observed` as observed discharge (0 where it is shorter): daily from 2004/01/01 unless
// `first_day` (days since 1970-01-01) and `interval_minutes` say otherwise (a negative interval
// counts back). The other files hold small plausible values; budget.txt has one outlet. The
// catchment is that of write_grid_catchment with 2 × 1 cells and two segments.
void write_report_files(const TempDir& dir, const std::vector<double>& sim,
                        const std::vector<double>& observed, std::int64_t first_day = 12418,
                        std::int64_t interval_minutes = 1440);

// A daily series over `days` days: a seasonal wave with a little day-to-day noise, around
// `level`, whose peak comes `lag` days late.
std::vector<double> seasonal_flow(std::size_t days, double level, double lag);

// "%f" of `value`, as the model's files carry it.
std::string fixed(double value);

// The path of a program on PATH, or "" when there is none.
std::string find_on_path(const std::string& name);

// The runs of the generated test ensemble, in order.
std::vector<std::string> ensemble_run_names();

// The arguments that score the test ensemble: --ensemble, then `extra`, then every run of
// ensemble_run_names.
std::vector<std::string> ensemble_args(const std::vector<std::string>& extra = {});

// Copies a small ensemble into `dir`: 12 run directories run001 to run012 made by
// examples/make_model.py --ensemble (4 elements, 2 segments, 120 daily steps from 2004/01/01,
// their shared obs file with the sentinel -9999 at step 7 and nan at step 8) and post-processed
// with GNU parallel as the README's recipe does it, and runs.txt listing them. The ensemble is
// made once per test program. Returns false, with a failure of the test that says why, when
// python3 or parallel is missing or a step fails.
bool copy_ensemble(const TempDir& dir);

// Runs `args` of basinpost-report in `dir` with BASINPOST_THREADS set to `threads`, with the
// pages' time fixed.
ProgramResult run_report_with_threads(const std::filesystem::path& dir,
                                      const std::vector<std::string>& args,
                                      const std::string& threads);
// Writes the catchment of a grid of `columns` × `rows` square cells of 100 m, from (0, 0) east
// and north, each split into two triangles of which the second is listed clockwise: sh.mesh
// (node elevations rising to the east), sh.riv with `segments` (at most `columns`) segments along
// the southern edge, each draining into the one west of it and the westernmost (listed last) an
// outlet, and jointable.txt with the values of join_value. With `river_steps` above 0 also
// sh.rivFlx1.txt with that many records, segment s carrying s + step (both 1-based).
void write_grid_catchment(const TempDir& dir, int columns, int rows, int segments,
                          int river_steps = 0);

// The value in column `column` (1 to 6, after the element number) of 1-based element `element`
// of the join table that write_grid_catchment writes; column 6 (the wet steps) is a whole number.
double join_value(int element, int column);

// The page `page` in `dir`, with `probe` (a script) added at the end of its body, loaded in
// headless Chromium in a window of 800 × 600 pixels; returns its DOM once the page has loaded, with
// how long the browser took in `seconds`. Fails the test, returning "", when there is no Chromium
// or it lays out nothing.
std::string chromium_dom(const TempDir& dir, const std::string& page, const std::string& probe,
                         double* seconds = nullptr);

// The attributes of every tag `<tag ...>` of `markup` that has the class `cls` (every one when
// `cls` is empty), each a name -> value map, in document order.
std::vector<std::map<std::string, std::string>> tags_of_class(const std::string& markup,
                                                              const std::string& tag,
                                                              const std::string& cls);

}  // namespace report_test
