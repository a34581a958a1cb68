/*
 * Reads many run directories in parallel, scores each run on its own, then keeps only the runs
 * that agree on their steps and observations. read_ensemble must come first: it has score_run fill
 * a run's problem, shape, metrics and simulated discharge. fit_runs_together then compares the
 * shapes and returns the index of a reference run, and read_frame reads that run's files again for
 * the steps and observations, which were not kept. A run's problem carries the state between these
 * steps: while it is ok the run takes part, and once it holds a failure fit_runs_together passes
 * over it.
 */
#include "report/ensemble/ensemble_runs.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <bit>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <new>
#include <system_error>
#include <thread>

#include "report/scoring/window_score.hpp"
#include "textio/number_scanner.hpp"
#include "textio/output_set.hpp"

namespace basinpost::report {

namespace {

constexpr std::string_view kCalibName = output_name(RunOutput::calibration_summary);

// ---- calib.txt ------------------------------------------------------------------------------

std::string field_text(std::size_t field) {
  // Fields are counted from 0 in the code but from 1 in messages, so field 0 is shown as "field
  // 1".
  return std::string(kCalibName) + ": field " + std::to_string(field + 1) + ": ";
}

// Up to 40 characters of a file's text in quotes, for messages: printable characters as they
// are, others as \xNN.
std::string escaped_quote(std::string_view text) {
  std::string out = "\"";
  for (char c : text.substr(0, 40)) {
    // As a plain char a byte above 0x7f may be negative, and widened to int it would print as
    // \xFFFFFFE9 instead of \xE9.
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x20 && byte < 0x7f) {
      out.push_back(c);
    } else {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", byte);
      out.append(hex);
    }
  }
  // The limit counts bytes of the source text, so the escaped form can be up to four times as
  // long.
  if (text.size() > 40) out.append("...");
  out.push_back('"');
  return out;
}

// ---- Hashes of the series that the runs must share --------------------------------------------

// Folds one 64-bit word into a hash (the finaliser of splitmix64 over the running value, a
// bijection, so every word counts).
std::uint64_t fold(std::uint64_t hash, std::uint64_t word) {
  std::uint64_t z = hash ^ word;
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
  return z ^ (z >> 31);
}

// A real by its value: both zeros alike, every NaN alike.
std::uint64_t value_word(double value) {
  // -0.0 compares equal to 0.0 although its bits differ, so hashing the bits alone would tell two
  // equal series apart.
  if (value == 0.0) return 0;
  if (std::isnan(value)) return 0x7ff8000000000000ULL;
  return std::bit_cast<std::uint64_t>(value);
}

std::uint64_t stamp_word(const CalendarTime& t) {
  // Sets the parts side by side as decimal digits, two each for month, day, hour and minute, so
  // valid stamps give the same word only when all their parts are equal.
  return static_cast<std::uint64_t>(((t.year * 100 + t.month) * 100 + t.day) * 10000 +
                                    t.hour * 100 + t.minute);
}

// Reduces the series to counts, end stamps and hashes, so that runs can still be compared after
// the buffers have been reused for another run. Without steps, first and last keep their defaults.
RunShape shape_of(const RunSeries& series) {
  RunShape shape;
  shape.steps = series.steps.size();
  if (!series.steps.empty()) {
    shape.first = series.steps.front().stamp;
    shape.last = series.steps.back().stamp;
  }
  // The hashes start from the count because fold(0, 0) is 0: from a start of 0, a series of zeros
  // would hash to 0 whatever its length.
  std::uint64_t stamps = shape.steps;
  std::uint64_t shown = shape.steps;
  for (const StepRecord& step : series.steps) {
    stamps = fold(stamps, stamp_word(step.stamp));
    shown = fold(shown, value_word(step.observed));
  }
  shape.stamps = stamps;
  shape.shown = shown;
  const Observations& obs = series.obs;
  shape.observed = obs.given;
  shape.obs_values = obs.values.size();
  std::uint64_t hash = obs.values.size();
  for (double value : obs.values)
    hash = fold(hash, value_word(value));
  // The stopping word is folded in after the numbers, so obs files with equal numbers but another
  // word there differ. The cast keeps a byte in 0 to 255 whether or not char is signed.
  for (char c : obs.stop_text)
    hash = fold(hash, static_cast<unsigned char>(c));
  shape.obs = hash;
  return shape;
}

// ---- Files ---------------------------------------------------------------------------------

// Reads the file `name` of the run directory held as `dir`; a missing file is named as a step of
// the run that has not been done, and `present` (when given) tells instead whether it is there.
Status read_run_file(const OutputDirectory& dir, std::string_view name, RunSeries& series,
                     EnsembleRun& run, bool* present = nullptr) {
  // Cleared before anything can fail, so a missing file leaves an empty text and not that of the
  // file read before it.
  series.text.clear();
  int fd = -1;
  bool there = false;
  const std::string shown(name);
  if (Status s = open_regular_file_at(dir.fd(), shown, fd, shown, &there); !s.ok()) return s;
  if (present != nullptr) *present = there;
  if (!there) {
    // A missing optional file counts as success with an empty text; the caller has to look at
    // `present` to tell it from an empty file.
    if (present != nullptr) return Status();
    return Status::failure(shown + ": not found; run basinpost in the run directory first");
  }
  const FileHandle file(fd);
  struct stat info {};
  // The identity comes from the open descriptor and not from the path, so it belongs to the very
  // file whose text is read. ReadFile keeps only a view of the name, which must therefore outlive
  // the run. If fstat fails, the file is merely not listed.
  if (::fstat(fd, &info) == 0) run.read_files.push_back(ReadFile{name, file_id(info)});
  return read_open_file(fd, shown, series.text);
}

// The wait in words: "10 s", "0.5 s".
std::string seconds_text(std::chrono::milliseconds wait) {
  char text[32];
  std::snprintf(text, sizeof text, "%g s", static_cast<double>(wait.count()) / 1000.0);
  return text;
}

// The runs that fit together, in words: "run001" or "run001 and the 18 other runs like it".
std::string like_text(const std::string& dir, std::size_t count) {
  // The count includes the named run itself, hence count - 1 below: a count of 2 gives "run001 and
  // the 1 other run like it".
  if (count <= 1) return dir;
  return dir + " and the " + std::to_string(count - 1) + " other run" + (count == 2 ? "" : "s") +
         " like it";
}

std::string steps_text(const RunShape& shape) {
  if (shape.steps == 0) return "no output step";
  return std::to_string(shape.steps) + " output step" + (shape.steps == 1 ? "" : "s") + " from " +
         stamp_text(shape.first) + " to " + stamp_text(shape.last);
}

// Why a run of shape `run` does not fit runs of shape `ensemble`; `like` names those runs, of
// which there are `count`.
std::string misfit_reason(const RunShape& run, const RunShape& ensemble, const std::string& like,
                          std::size_t count) {
  // Differences are looked for from the coarse to the fine, and only the first one found is told.
  // The verb has to agree with `like`, which names one run or several.
  const char* have = count == 1 ? " has " : " have ";
  if (run.steps != ensemble.steps || !same_stamp(run.first, ensemble.first) ||
      !same_stamp(run.last, ensemble.last)) {
    return "its " + steps_text(run) + " differ from the " + steps_text(ensemble) + " of " + like;
  }
  if (run.stamps != ensemble.stamps) {
    return "its date stamps differ from those of " + like +
           " (with the same number of steps, first and last date)";
  }
  if (run.observed != ensemble.observed) {
    return run.observed ? "it has an obs file, but " + like + have + "none"
                        : "it has no obs file, but " + like + have + "one";
  }
  if (run.obs != ensemble.obs) {
    return "its obs file (" + std::to_string(run.obs_values) + " values) differs from that of " +
           like + " (" + std::to_string(ensemble.obs_values) + " values)";
  }
  // Relies on the caller passing shapes that same_shape told apart: once all the tests above
  // agree, the observed column is what is left to differ, barring a hash collision.
  return "the observed discharge in its discharge.txt differs from that of " + like +
         ": basinpost read another obs file";
}

}  // namespace

// Walks the text with `pos` at the opening bracket of the field expected next. The values start as
// NaN, so after a failure the failing field and those behind it are NaN while the earlier ones
// keep what was read.
Status parse_calibration_summary(std::string_view text, CalibrationRow& values) {
  values.fill(NAN);
  std::size_t pos = 0;
  for (std::size_t field = 0; field < kCalibrationLabels.size(); ++field) {
    const std::string_view label = kCalibrationLabels[field].label;
    if (pos >= text.size() || text[pos] != '[') {
      const std::string found = pos >= text.size() ? std::string("the end of the file")
                                                   : escaped_quote(text.substr(pos, 20));
      return Status::failure(field_text(field) + "expected \"[" + std::string(label) +
                             ":\", found " + found);
    }
    const std::size_t colon = text.find(':', pos);
    const std::size_t close = text.find(']', pos);
    // A bracket that closes before the colon means that this field has no colon and the one found
    // belongs to a later field, as in "[a][b:2]".
    if (colon == std::string_view::npos || close == std::string_view::npos || close < colon) {
      return Status::failure(field_text(field) + "expected \"[" + std::string(label) + ":value]\"");
    }
    const std::string_view found = text.substr(pos + 1, colon - pos - 1);
    if (found != label) {
      return Status::failure(field_text(field) + "the label is " + escaped_quote(found) +
                             ", expected " + std::string(label));
    }
    // For "[a:1.5]" at pos 0 the colon is at 2 and the bracket at 6, so the number is the 3
    // characters from 3 on; with the tab at 7, the next field starts at 8.
    const std::string_view number = text.substr(colon + 1, close - colon - 1);
    const char* end = number.data() + number.size();
    // The scan has to end exactly at the bracket, so a number with text behind it is refused. The
    // slot is then set back to NaN, whatever the scan stored in it.
    if (number.empty() || scan_real(number.data(), end, values[field]) != end) {
      values[field] = NAN;
      return Status::failure(field_text(field) + std::string(label) + ": " + escaped_quote(number) +
                             " is not a number");
    }
    if (close + 1 >= text.size() || text[close + 1] != '\t') {
      return Status::failure(field_text(field) + "expected a tab after \"]\"");
    }
    pos = close + 2;
  }
  for (; pos < text.size(); ++pos) {
    if (!is_space(text[pos])) {
      return Status::failure(std::string(kCalibName) + ": holds more than the " +
                             std::to_string(kCalibrationLabels.size()) + " labelled values");
    }
  }
  return Status();
}

// Equal hashes are taken as equal series, since the series themselves are no longer at hand when
// runs are compared.
bool same_shape(const RunShape& a, const RunShape& b) {
  return a.steps == b.steps && same_stamp(a.first, b.first) && same_stamp(a.last, b.last) &&
         a.stamps == b.stamps && a.observed == b.observed && a.obs_values == b.obs_values &&
         a.obs == b.obs && a.shown == b.shown;
}

Status read_run_series(const std::string& path, const RunReading& reading, RunSeries& series,
                       EnsembleRun& run) {
  // `series` is reused from run to run, so what the last run left is dropped first; otherwise a
  // run without an obs file would inherit the observations of another.
  run.read_files.clear();
  series.steps.clear();
  series.obs = Observations{};
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) {
    return Status::failure(errno == ENOENT ? std::string("no such directory")
                                           : "cannot open: " + system_reason(errno));
  }
  if (!S_ISDIR(info.st_mode)) return Status::failure("not a directory");
  // Recorded before the directory is taken, so a run that turns out to be in use still has its
  // identity.
  run.dir_id = file_id(info);
  // Held to read: a post-processing run replaces the files only when every reader has let go,
  // so the files read together come from one run.
  OutputDirectory dir;
  if (Status s = dir.take_to_read(path, reading.wait); !s.ok()) {
    // An empty holder means that the failure has another cause than a directory in use, so its own
    // message is passed on. With a wait of 0 the message names the holder but no time.
    if (dir.holder().empty()) return s;
    return Status::failure("in use by " + dir.holder() +
                           (reading.wait.count() > 0
                                ? " for more than " + seconds_text(reading.wait)
                                : std::string()));
  }

  Status status;
  if (reading.calibration) {
    CalibrationRow calibration;
    calibration.fill(NAN);
    status = read_run_file(dir, kCalibName, series, run);
    if (status.ok()) status = parse_calibration_summary(series.text, calibration);
    // Assigned before the status is looked at, so a run with a missing or broken calib.txt still
    // has a full row, with NaN for what was not read. Without reading.calibration the parameters
    // are left untouched.
    run.parameters.assign(calibration.begin(), calibration.end());
    if (!status.ok()) return status;
  }

  const ReportTable& table = kReportTables[kDischargeReport];
  status = read_run_file(dir, table.name, series, run);
  DatedRows rows;
  if (status.ok()) status = parse_dated_report(series.text, table, series.steps, rows);
  if (!status.ok()) return status;

  // Without an obs file the run has no observations; any other failure to read it is an error.
  bool observed = false;
  // Passing `observed` makes a missing file a success; series.obs then stays as it was reset
  // above.
  status = read_run_file(dir, kObservationFile, series, run, &observed);
  if (!status.ok() || !observed) return status;
  parse_observations(series.text, series.obs);
  return Status();
}

void score_run(const std::string& path, const ScoreWindow& window, const RunReading& reading,
               RunSeries& series, EnsembleRun& run) {
  // The problem is set whether or not the read succeeds; on failure the run's shape, metrics and
  // simulation are not touched.
  run.problem = read_run_series(path, reading, series, run);
  if (!run.problem.ok()) return;
  run.shape = shape_of(series);

  const WindowScore score = score_in_window(series.steps, series.obs, window);
  run.metrics = metrics_csv_rows(score.metrics);
  run.n_pairs = score.metrics.n_pairs;
  run.n_missing = score.metrics.n_missing;
  run.n_bad_sim = score.pairs.n_bad_sim;

  // Copied out because the next run read by this thread overwrites `series`.
  run.sim.resize(series.steps.size());
  for (std::size_t i = 0; i < series.steps.size(); ++i)
    run.sim[i] = series.steps[i].chosen_outlet;
}

void read_ensemble(std::vector<EnsembleRun>& runs, const ScoreWindow& window,
                   const RunReading& reading, unsigned threads) {
  std::atomic<std::size_t> next{0};
  // Each thread takes the next run and writes only that run's slot.
  auto work = [&] {
    RunSeries series;
    // fetch_add hands out an index once, so no two threads share a run and the slots need no lock.
    // The counter runs past the end by one per thread: 3 runs and 2 threads leave it at 5.
    for (std::size_t i = next.fetch_add(1); i < runs.size(); i = next.fetch_add(1)) {
      EnsembleRun& run = runs[i];
      try {
        score_run(run.path, window, reading, series, run);
      } catch (const std::bad_alloc&) {
        // An exception that left a thread's function would end the program, so running out of
        // memory becomes this run's problem. Half-filled results are emptied, and the fresh series
        // lets go of the large buffers before the next run.
        run.metrics = {};
        run.sim = {};
        run.problem = Status::failure("out of memory while reading it");
        series = RunSeries{};
      }
    }
  };
  // 0 threads count as 1, and more threads than runs are not started: 8 threads for 3 runs give 3.
  const std::size_t wanted = std::min<std::size_t>(std::max(threads, 1u), runs.size());
  std::vector<std::thread> pool;
  // Starts at 1 because the calling thread does its share through work() below, which also covers
  // the case that no thread can be started.
  for (std::size_t t = 1; t < wanted; ++t) {
    try {
      pool.emplace_back(work);
    } catch (const std::system_error&) {
      break;  // fewer threads read the runs; the results are the same
    }
  }
  work();
  // The threads use `next`, `runs` and other locals by reference, so they must end before this
  // function returns.
  for (std::thread& thread : pool)
    thread.join();
}

Status read_frame(const std::vector<EnsembleRun>& runs, std::size_t reference,
                  const ScoreWindow& window, const RunReading& reading, EnsembleFrame& frame) {
  RunSeries series;
  EnsembleRun again;
  Status status = read_run_series(runs[reference].path, reading, series, again);
  // Checked before the steps are moved out of `series`. The frame must match the shape that the
  // other runs were compared with, or their simulations would not line up with its steps.
  if (status.ok() && !same_shape(shape_of(series), runs[reference].shape))
    status = Status::failure("its files changed while the ensemble was read");
  if (!status.ok()) return Status::failure(runs[reference].dir + ": " + status.message());
  frame.steps = std::move(series.steps);
  frame.obs = std::move(series.obs);
  frame.step_days = output_interval_days(frame.steps);
  // A simulation equal to the observations (0 beyond their end, where no step is scored).
  std::vector<double> perfect(frame.steps.size(), 0.0);
  for (std::size_t i = 0; i < perfect.size() && i < frame.obs.values.size(); ++i)
    perfect[i] = frame.obs.values[i];
  frame.perfect = select_pairs(frame.steps, perfect, frame.obs, window);
  return Status();
}

// Groups the runs by shape and lets the largest group win. With shapes A, B, B the counts are 1
// and 2, so run 1 is returned and run 0 is left out. Only the failed runs' neighbours vote: a run
// with a problem belongs to no group.
std::size_t fit_runs_together(std::vector<EnsembleRun>& runs) {
  // The distinct shapes in run order, with how many runs have each and the first of them.
  struct Kind {
    // Points into `runs`, which must not be resized while the kinds are in use.
    const RunShape* shape;
    std::size_t count;
    std::size_t first;
  };
  std::vector<Kind> kinds;
  std::vector<std::size_t> kind_of(runs.size(), 0);
  for (std::size_t i = 0; i < runs.size(); ++i) {
    if (!runs[i].problem.ok()) continue;
    std::size_t k = 0;
    while (k < kinds.size() && !same_shape(*kinds[k].shape, runs[i].shape))
      ++k;
    if (k == kinds.size()) kinds.push_back({&runs[i].shape, 0, i});
    ++kinds[k].count;
    kind_of[i] = k;
  }
  if (kinds.empty()) return runs.size();
  std::size_t chosen = 0;
  for (std::size_t k = 1; k < kinds.size(); ++k) {
    // Strictly greater, so on a tie the kind that was met first stays chosen.
    if (kinds[k].count > kinds[chosen].count) chosen = k;
  }
  const std::size_t reference = kinds[chosen].first;
  const RunShape ensemble = runs[reference].shape;
  const std::string like = like_text(runs[reference].dir, kinds[chosen].count);
  for (std::size_t i = 0; i < runs.size(); ++i) {
    // A run that could not be read has kind_of 0 without belonging to kind 0, so its problem has
    // to be tested as well.
    if (!runs[i].problem.ok() || kind_of[i] == chosen) continue;
    runs[i].problem =
        Status::failure(misfit_reason(runs[i].shape, ensemble, like, kinds[chosen].count));
    runs[i].metrics = {};
    runs[i].sim = {};
    runs[i].n_pairs = runs[i].n_missing = runs[i].n_bad_sim = 0;
  }
  return reference;
}

std::size_t count_left_out(const std::vector<EnsembleRun>& runs) {
  std::size_t left_out = 0;
  for (const EnsembleRun& run : runs)
    left_out += run.problem.ok() ? 0 : 1;
  return left_out;
}

}  // namespace basinpost::report
