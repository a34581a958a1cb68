#pragma once

// The runs of an ensemble: many model directories that basinpost has processed, for example the
// runs of a Monte Carlo calibration. Each run is read and scored on its own, in worker threads;
// then the runs are checked against each other, since the runs of one ensemble share their output
// steps and their observations and only then can be ranked and drawn together. Of each run only
// what the ensemble needs is kept: its parameters, its metrics and its simulated discharge.

#include <sys/types.h>

#include <array>
#include <chrono>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "report/inputs/report_inputs.hpp"
#include "report/outputs/report_output.hpp"
#include "report/scoring/fit_metrics.hpp"
#include "summary/calibration_summary.hpp"
#include "textio/status.hpp"

namespace basinpost::report {

// The files read in each run directory.
inline constexpr std::string_view kEnsembleInputs[] = {output_name(RunOutput::calibration_summary),
                                                       kReportTables[kDischargeReport].name,
                                                       kObservationFile};

// The sixteen labelled calibration values of a run's calib.txt, in the order of
// kCalibrationLabels.
using CalibrationRow = std::array<double, kCalibrationLabels.size()>;

// Parses calib.txt as basinpost writes it: sixteen fields "[label:value]", each followed by a
// tab, with the labels of kCalibrationLabels in their order; a line end after the last tab is
// taken as well. A value may be nan (the calibration file held too few numbers). Failures name
// calib.txt, the field and what was wrong.
Status parse_calibration_summary(std::string_view text, CalibrationRow& values);

// What must be the same in every run of an ensemble: the output steps with their date stamps and
// the observations, as the obs file holds them and as discharge.txt shows them. Hashes stand for
// the series.
struct RunShape {
  std::size_t steps = 0;
  CalendarTime first;  // the date stamps of the first and the last step
  CalendarTime last;
  std::uint64_t stamps = 0;    // hash of every date stamp
  bool observed = false;       // the run has an obs file
  std::size_t obs_values = 0;  // the numbers it holds
  std::uint64_t obs = 0;       // hash of those numbers and of a word that stopped them
  std::uint64_t shown = 0;     // hash of the observed column of discharge.txt
};

bool same_shape(const RunShape& a, const RunShape& b);

// A file read in a run directory, and where it lies.
struct ReadFile {
  std::string_view name;  // as kEnsembleInputs names it
  FileId id;
};

// One run of the ensemble.
struct EnsembleRun {
  std::string dir;                     // the run directory as given
  std::string path;                    // where it is read
  Status problem;                      // ok, or why the run is left out of the ensemble
  std::vector<double> parameters;      // its parameters, in the ensemble's order; NaN if not read
  std::vector<MetricsCsvRow> metrics;  // the rows of its metrics.csv; empty for a run left out
  std::size_t n_pairs = 0;
  std::size_t n_missing = 0;
  std::size_t n_bad_sim = 0;  // steps of the scored window with a simulated value that is no number
  std::vector<double> sim;    // the simulated discharge of every step; empty for a run left out
  RunShape shape;
  FileId dir_id;                     // the run directory
  std::vector<ReadFile> read_files;  // the files of kEnsembleInputs read in it
};

// The value of parameter `k` of `run`; NaN when it has none.
inline double parameter_of(const EnsembleRun& run, std::size_t k) {
  return k < run.parameters.size() ? run.parameters[k] : NAN;
}

// The series of one run as read from its files, in buffers that are reused from run to run.
struct RunSeries {
  std::vector<StepRecord> steps;  // from discharge.txt: date stamp, simulated and observed
  Observations obs;
  std::string text;  // the text of the file being read
};

// How the runs are read: whether their calib.txt gives their parameters, and how long a run
// directory that a post-processing run holds is waited for.
struct RunReading {
  bool calibration = true;
  std::chrono::milliseconds wait{10000};
};

// Reads calib.txt (when `reading` says so), discharge.txt and (when there) obs in the run
// directory `path` into `series` and `run` (parameters, shape and file identities), holding the
// directory to read so that no post-processing run replaces its files meanwhile. Fails with the
// file and what was wrong, for example "discharge.txt: not found; run basinpost in the run
// directory first", "obs: is a FIFO, not a regular file", or "in use by another run (process
// 4242, basinpost) for more than 10 s".
Status read_run_series(const std::string& path, const RunReading& reading, RunSeries& series,
                       EnsembleRun& run);

// Reads and scores one run in the directory `path` over `window`: its metrics, counts and
// simulated discharge go into `run`, or its problem when it could not be read.
void score_run(const std::string& path, const ScoreWindow& window, const RunReading& reading,
               RunSeries& series, EnsembleRun& run);

// Reads and scores the runs `runs` (their dir and path set) with up to `threads` threads, each
// thread taking the next run not yet taken. Each run's result does not depend on the thread that
// read it.
void read_ensemble(std::vector<EnsembleRun>& runs, const ScoreWindow& window,
                   const RunReading& reading, unsigned threads);

// The steps and observations that the runs of the ensemble share, read from its first run of the
// common shape.
struct EnsembleFrame {
  std::vector<StepRecord> steps;  // its steps, from discharge.txt
  Observations obs;
  double step_days = NAN;  // the output interval in days
  // The scored pairs of a simulation equal to the observations: the scored window's steps with
  // an observation.
  ScoredPairs perfect;
};

// Reads the frame from the run `runs[reference]` again, for `window`; fails when its files have
// changed since the run was scored.
Status read_frame(const std::vector<EnsembleRun>& runs, std::size_t reference,
                  const ScoreWindow& window, const RunReading& reading, EnsembleFrame& frame);

// Finds the shape that most of the runs that could be read share (the earliest run's on a tie)
// and leaves out every other run that was read, with the reason. Returns the first run of that
// shape, or runs.size() when no run could be read.
std::size_t fit_runs_together(std::vector<EnsembleRun>& runs);

// How many of `runs` are left out of the ensemble (their problem is not ok).
std::size_t count_left_out(const std::vector<EnsembleRun>& runs);

}  // namespace basinpost::report
