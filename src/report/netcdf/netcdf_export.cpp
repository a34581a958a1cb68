/*
 * Gathers what a run's NetCDF file holds besides the series, then feeds the model output files to
 * a loaded writer module one block of steps at a time. write_netcdf loads the module, builds the
 * contents, opens a sink, streams the blocks into it and finishes it, in that order. The chunk
 * shape in the contents is shared by the reading loop and the sink, so a block read is exactly as
 * long as a stored chunk. Without netCDF in the build, both entry points still exist and return
 * one fixed failure, so callers need no conditional code.
 */
#include "report/netcdf/netcdf_export.hpp"

#include <cstring>
#include <ctime>

#include "model/model_files.hpp"
#include "platform/threads.hpp"
#include "report/netcdf/netcdf_layout.hpp"
#include "run/start_date.hpp"
#include "steps/step_aggregation.hpp"
#include "steps/step_clock.hpp"
#include "steps/step_source.hpp"
#include "textio/fixed_format.hpp"

#if BASINPOST_WITH_NETCDF
#include <cmath>
#include <limits>

#include "platform/build_version.hpp"
#include "report/modules/report_module.hpp"
#include "report/netcdf/netcdf_module.hpp"
#include "report/outputs/report_output.hpp"
#endif

namespace basinpost::report {

bool is_netcdf4(std::string_view head) {
  // The length is given explicitly, so all eight signature bytes count; a head shorter than that
  // does not match.
  return head.starts_with(std::string_view("\x89HDF\r\n\x1a\n", 8));
}

std::vector<std::string> netcdf_input_paths(const std::string& dir, const std::string& project) {
  std::vector<std::string> paths;
  for (ModelFile file : kModelOutputOrder)
    paths.push_back(in_dir(dir, model_file_name(project, file)));
  return paths;
}

#if BASINPOST_WITH_NETCDF

namespace {

constexpr const char* kOption = "basinpost-report: --netcdf: ";

// The entry name must stay equal to the function that the module exports, which hands back the
// table of calls used below.
constexpr ReportModule kNetcdfWriter = {"--netcdf", "the NetCDF writer", kNetcdfModuleName,
                                        "basinpost_report_netcdf_module", kNetcdfModuleVersion};

// Minutes from the start of `origin`'s day and minute to `stamp`.
double minutes_between(const CalendarTime& origin, const CalendarTime& stamp) {
  // Whole days count 1440 minutes and the clock difference may be negative: from 22:00 to 01:00
  // the next day is 1440 + 60 - 1320 = 180.
  const std::int64_t days = days_from_civil(stamp.year, stamp.month, stamp.day) -
                            days_from_civil(origin.year, origin.month, origin.day);
  return static_cast<double>(days * 1440 + (stamp.hour * 60 + stamp.minute) -
                             (origin.hour * 60 + origin.minute));
}

// "YYYY-MM-DD hh:mm:00", the form of a CF time origin.
std::string origin_text(const CalendarTime& t) {
  char text[80];
  char* end = format_int(text, t.year, 4);
  *end++ = '-';
  end = format_int(end, t.month, 2);
  *end++ = '-';
  end = format_int(end, t.day, 2);
  *end++ = ' ';
  end = format_int(end, t.hour, 2);
  *end++ = ':';
  end = format_int(end, t.minute, 2);
  return std::string(text, end) + ":00";
}

// The date of the first step: its stamp, or without steps the start date of start.txt (else
// 2004/1/1, as basinpost takes it) at 00:00.
CalendarTime first_date(const std::string& dir, const std::vector<StepRecord>& steps) {
  if (!steps.empty()) return steps.front().stamp;
  StartDate start;
  TextReader reader;
  bool missing = false;
  const std::string name = model_file_name("", ModelFile::start_date);
  if (TextReader::open(in_dir(dir, name), reader, kReaderChunk, &missing).ok()) {
    StartDate read;
    // Parsed into a separate object and taken over on success, so a file that fails halfway leaves
    // the default date intact. A failure here is not reported.
    if (read_start_date(reader, name, read).ok()) start = read;
  }
  return step_date(0.0, start);
}

std::string now_text() {
  const std::time_t now = std::time(nullptr);
  std::tm utc{};
  ::gmtime_r(&now, &utc);
  // The text takes 20 characters and its terminator.
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
  return text;
}

NetcdfContents contents_of(const NetcdfRun& run) {
  const std::vector<StepRecord>& steps = run.inputs->steps;
  NetcdfContents c;
  c.catchment = run.catchment;
  const CalendarTime origin = first_date(run.dir, steps);
  c.time_units = "minutes since " + origin_text(origin);
  for (const StepRecord& step : steps)
    c.time.push_back(minutes_between(origin, step.stamp));
  for (std::size_t i = 0; i < kBasinVariables.size(); ++i) {
    // Each basin variable names a StepRecord field by member pointer, so every series gets one
    // value per step, in the order of the time values.
    for (const StepRecord& step : steps)
      c.basin[i].push_back(step.*kBasinVariables[i].field);
  }
  const Observations& obs = run.inputs->obs;
  c.observed_given = obs.given;
  if (obs.given) {
    // The observations are fitted to the steps: with 5 steps and 3 values the last two become NaN,
    // and values beyond the last step are dropped.
    for (std::size_t n = 0; n < steps.size(); ++n)
      c.observed.push_back(n < obs.values.size() ? obs.values[n]
                                                 : std::numeric_limits<double>::quiet_NaN());
  }
  std::string directory = absolute_text(run.dir);
  // A trailing slash is dropped, except for the root directory, which would become empty.
  if (directory.size() > 1 && directory.back() == '/') directory.pop_back();
  const std::string version(build_version());
  // One time for both attributes, which would differ were the clock read twice across a second.
  const std::string created = now_text();
  c.attributes = {
      {"title", "Model run " + run.catchment->project + " in " + directory},
      {"source", "basinpost-report" + (version.empty() ? std::string() : " " + version) +
                     " from the model output files, the report files and jointable.txt"},
      {"program", "basinpost-report"},
      {"program_version", version.empty() ? std::string("unknown") : version},
      {"project", run.catchment->project},
      {"model_directory", directory},
      {"date_created", created},
      {"history", created + " written by basinpost-report --netcdf"},
  };
  c.chunks = chunk_shape(steps.size(), run.catchment->DS.Ele.size(), run.catchment->DS.Riv.size());
  c.crs = run.crs;
  return c;
}

// Reads the steps of the model output files into the sink, a block at a time.
Status stream_steps(const NetcdfRun& run, const NetcdfContents& c, NetcdfSeriesSink& sink) {
  const Catchment& catchment = *run.catchment;
  const Model_Data& DS = catchment.DS;
  const std::size_t steps = run.inputs->steps.size();
  std::array<ModelOutputFile, kModelOutputFiles> files;
  for (std::size_t i = 0; i < files.size(); ++i) {
    // Opened in kModelOutputOrder, the element and river positions in each StepView being matched
    // to the sink's rows by index below.
    files[i].name = in_dir(run.dir, model_file_name(catchment.project, kModelOutputOrder[i]));
    if (Status s = open_model_output_file(files[i]); !s.ok())
      return Status::failure(std::string(kOption) + s.message());
  }
  const ElementTables tables = build_element_tables(DS);
  RunSums sums;
  alloc_step_buffers(DS, sums);
  alloc_spatial(DS, sums);
  reset_run_sums(sums);
  StepSource source(std::move(files), DS, tables, catchment.totalarea, sums,
                    ReadingPlan{run.threads});
  const auto elements = static_cast<std::size_t>(DS.NumEle);
  const auto segments = static_cast<std::size_t>(DS.NumRiv);
  StepView view;
  std::string message;
  // With 250 steps and chunks of 100 the blocks hold 100, 100 and 50 steps. The chunk length must
  // be above zero, or the loop would not advance.
  for (std::size_t first = 0; first < steps; first += c.chunks.steps) {
    std::array<double*, kSeries> rows{};
    // Waits while the sink has no free block, and also brings back an earlier failure of its
    // writing thread, which ends the reading early.
    if (Status s = sink.next_block(rows); !s.ok()) return s;
    const std::size_t count = std::min(c.chunks.steps, steps - first);
    for (std::size_t t = 0; t < count; ++t) {
      // Steps are fetched by numbers from 1: with first = 100 and t = 2 this is step 103.
      const std::int64_t number = static_cast<std::int64_t>(first + t) + 1;
      const StepFetch fetched = source.fetch(number, view, message);
      if (fetched == StepFetch::failed) return Status::failure(std::string(kOption) + message);
      // The files ended before this step, so number - 1 complete steps were read. Steps beyond the
      // report files' count are not looked for.
      if (fetched != StepFetch::step) {
        return Status::failure(std::string(kOption) + "the model output files of " +
                               catchment.project + " hold " + std::to_string(number - 1) +
                               " complete steps, the report files " + std::to_string(steps) +
                               ": they are not from the same run");
      }
      // Rows lie one after another, so step t of the block starts t * elements values in. The copy
      // comes before release(), after which the view is no longer used.
      for (std::size_t j = 0; j < kElementFiles; ++j)
        std::memcpy(rows[j] + t * elements, view.element[j], elements * sizeof(double));
      for (std::size_t f = 0; f < kRiverFiles; ++f) {
        // Without a river network the pointers may be null, which memcpy does not allow even for
        // zero bytes.
        if (segments > 0)
          std::memcpy(rows[kElementFiles + f] + t * segments, view.river[f],
                      segments * sizeof(double));
      }
      source.release();
    }
    // Hands the block to the compressing threads, so its rows must not be written afterwards. A
    // short last block passes its true count, and the sink zeroes the rest of the chunk.
    sink.put_block(count);
  }
  source.finish();
  return Status();
}

}  // namespace

Status check_netcdf(const std::string& crs) {
  const NetcdfModule* module = nullptr;
  if (Status s = load_report_module(kNetcdfWriter, module); !s.ok()) return s;
  if (crs.empty()) return Status();
  std::string wkt;
  // The WKT itself is discarded; the call serves to find out whether the definition can be read
  // before any long work starts.
  Status s = module->crs_wkt(crs, wkt);
  return s.ok() ? s : Status::failure("basinpost-report: --crs: " + s.message());
}

Status write_netcdf(const NetcdfRun& run, const std::string& path, const std::string& label) {
  const NetcdfModule* module = nullptr;
  if (Status s = load_report_module(kNetcdfWriter, module); !s.ok()) return s;
  const NetcdfContents contents = contents_of(run);
  // Resolved here for the compressing workers, while stream_steps passes the unresolved count to
  // the reading plan.
  const unsigned threads = run.threads != 0 ? run.threads : available_cores();
  std::unique_ptr<NetcdfSeriesSink> sink;
  if (Status s = module->open(path, label, contents, threads, sink); !s.ok()) return s;
  // Returning here destroys the sink, which stops its threads and closes the file unfinished.
  if (Status s = stream_steps(run, contents, *sink); !s.ok()) return s;
  // Waits until the blocks put are written, then closes the file; write errors that arise after
  // the last next_block surface here.
  return sink->finish();
}

#else

namespace {

Status not_built() {
  return Status::failure(
      "basinpost-report: --netcdf: this basinpost-report was built without netCDF, which writes "
      "NetCDF files (tools/setup netcdf installs it; then configure and build again)");
}

}  // namespace

Status check_netcdf(const std::string&) {
  return not_built();
}

Status write_netcdf(const NetcdfRun&, const std::string&, const std::string&) {
  return not_built();
}

#endif

}  // namespace basinpost::report
