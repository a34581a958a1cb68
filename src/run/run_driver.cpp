#include "run/run_driver.hpp"

#include <unistd.h>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "geometry/mesh_reader.hpp"
#include "geometry/model_records.hpp"
#include "geometry/river_network.hpp"
#include "model/calendar.hpp"
#include "model/model_files.hpp"
#include "platform/threads.hpp"
#include "run/console.hpp"
#include "run/start_date.hpp"
#include "steps/report_files.hpp"
#include "steps/step_aggregation.hpp"
#include "steps/step_clock.hpp"
#include "steps/step_reader.hpp"
#include "steps/step_record.hpp"
#include "steps/step_source.hpp"
#include "summary/budget_file.hpp"
#include "summary/calibration_summary.hpp"
#include "summary/join_table.hpp"
#include "textio/checked_writer.hpp"
#include "textio/input_file.hpp"
#include "textio/interrupt_watch.hpp"
#include "textio/output_set.hpp"
#include "textio/text_reader.hpp"

namespace basinpost {

namespace {

// Everything the run reads, and checks, before it writes any output file.
struct RunInputs {
  unsigned threads = 0;  // BASINPOST_THREADS, 0 when not set
  StartDate start;
  std::string start_name;  // the start date file
  std::string filename;  // the project name
  Model_Data DS;
  double totalarea = 0.0;
  OutletList outlets;
  std::string riv_name;
  std::array<ModelOutputFile, kModelOutputFiles> Ofile;
  CalibrationValues calibration;
  std::string calib_name;
  std::string para_name;
  double timestep = 0.0;
  Observations observations;
  std::int32_t nooutlet = -1;
  std::int32_t chosen = 0;  // position in Riv of the segment whose discharge is reported
};

// The output files of the run, one writer each, named by their row of kRunOutputs: written as
// temporaries in the working directory and put in place together, in the table's order, when
// the run has succeeded.
struct RunOutputs {
  OutputDirectory dir;
  OutputSet files;  // one per row of kRunOutputs, in its order

  CheckedWriter& operator[](RunOutput output) { return files[static_cast<std::size_t>(output)]; }
  ReportFiles report_files() {
    ReportFiles report{};
    for (std::size_t slot = 0; slot < report.size(); ++slot)
      report[slot] = &(*this)[kReportTables[slot].output];
    return report;
  }
};

std::vector<std::string> output_file_names() {
  std::vector<std::string> names;
  for (const RunOutputRow& row : kRunOutputs)
    names.emplace_back(row.name);
  return names;
}

// Opens an input that may be left out: `present` is false when there is no such file. One that
// exists but cannot be read is an error, never taken for an absent one.
Status open_optional(const std::string& name, TextReader& reader, std::size_t chunk,
                     bool& present) {
  int fd = -1;
  if (Status s = open_optional_input(name, fd, present); !s.ok()) return s;
  if (present) reader = TextReader(fd, chunk);
  return Status();
}

// Phases 1 and 2: the start date (start.txt, or 2004/1/1 with a message) and the project name.
Status read_start_and_name(Console& console, int console_in, RunInputs& in) {
  in.start_name = model_file_name(in.filename, ModelFile::start_date);
  TextReader starttime;
  bool present = false;
  if (Status s = open_optional(in.start_name, starttime, kSmallFileChunk, present); !s.ok())
    return s;
  if (present) {
    if (Status s = read_start_date(starttime, in.start_name, in.start); !s.ok()) return s;
  } else {
    console.say("no start.txt file, default time is 2004/1/1\n");
    in.start = StartDate{2004, 1, 1};
  }

  console.say("Please Enter Input File ID\n");
  console.say("for e.g. for sh.forc input sh\n");
  console.show();
  TextReader typed(::dup(console_in), 4096);
  return read_project_name(typed, in.filename);
}

// Phases 3 and 4: the mesh with the element geometry and the total area, then the river network
// and its outlet list. A river network file that cannot be opened ends the run with its message.
Status read_geometry(Console& console, RunInputs& in) {
  {
    const std::string mesh_name = model_file_name(in.filename, ModelFile::mesh);
    TextReader mesh_file;
    if (Status s = TextReader::open(mesh_name, mesh_file); !s.ok()) return s;
    if (Status s = read_mesh(mesh_file, mesh_name, in.DS); !s.ok()) return s;
    console.say("mesh done.\n");
  }
  in.totalarea = compute_element_geometry(in.DS);
  console.say("\nTotalarea is ");
  console.say_real(in.totalarea);
  console.say("\n");

  in.riv_name = model_file_name(in.filename, ModelFile::river_network);
  TextReader riv_file;
  bool present = false;
  if (Status s = open_optional(in.riv_name, riv_file, kReaderChunk, present); !s.ok()) return s;
  if (!present) {
    console.say("\n  Fatal Error: " + in.riv_name + " is in use or does not exist!\n");
    return Status::shown();
  }
  if (Status s = read_river_network(riv_file, in.riv_name, in.DS, in.outlets); !s.ok()) return s;
  console.say("riv done.\n");
  return Status();
}

// Phase 5: the twelve model output files, the calibration numbers and the output interval.
Status open_model_files(RunInputs& in) {
  for (std::size_t i = 0; i < kModelOutputOrder.size(); ++i) {
    ModelOutputFile& file = in.Ofile[i];
    file.name = model_file_name(in.filename, kModelOutputOrder[i]);
    if (Status s = open_model_output_file(file); !s.ok()) return s;
  }
  in.calib_name = model_file_name(in.filename, ModelFile::calibration);
  {
    TextReader calib;
    if (Status s = TextReader::open(in.calib_name, calib, kSmallFileChunk); !s.ok()) return s;
    if (Status s = read_calibration(calib, in.calib_name, in.calibration); !s.ok()) return s;
  }
  in.para_name = model_file_name(in.filename, ModelFile::parameters);
  TextReader para;
  if (Status s = TextReader::open(in.para_name, para, kSmallFileChunk); !s.ok()) return s;
  return read_output_interval(para, in.para_name, in.timestep);
}

// Phase 6: the observations and the outlet choice.
Status open_optional_inputs(Console& console, RunInputs& in) {
  const std::string obs_name = model_file_name(in.filename, ModelFile::observations);
  bool present = false;
  if (Status s = open_optional(obs_name, in.observations.obs, kSmallFileChunk, present); !s.ok())
    return s;
  in.observations.noob = !present;
  if (in.observations.noob) console.say("no observation\n");

  const std::string outlet_name = model_file_name(in.filename, ModelFile::outlet_choice);
  TextReader outlet_file;
  if (Status s = open_optional(outlet_name, outlet_file, kSmallFileChunk, present); !s.ok())
    return s;
  return read_outlet_choice(present ? &outlet_file : nullptr, outlet_name, in.riv_name, in.DS,
                            in.outlets, in.nooutlet, in.chosen);
}

// Phases 1 to 6: every input is read or opened and checked; nothing is written yet.
Status check_inputs(Console& console, int console_in, RunInputs& in) {
  if (Status s = read_start_and_name(console, console_in, in); !s.ok()) return s;
  if (Status s = read_geometry(console, in); !s.ok()) return s;
  if (Status s = open_model_files(in); !s.ok()) return s;
  return open_optional_inputs(console, in);
}

// Phase 7: the working directory is taken for this run alone, and every output file is created
// as a temporary, all or none, and given its header line.
Status create_outputs(InterruptWatch& watch, RunOutputs& out) {
  if (Status s = out.dir.take("."); !s.ok()) return s;
  if (Status s = out.files.create(out.dir, output_file_names(), watch); !s.ok()) return s;
  open_join_table(out[RunOutput::join_table]);
  write_report_headers(out.report_files());
  return Status();
}

// The first output file (or standard output) whose writing failed; ok when none did.
Status first_write_failure(const RunOutputs& out, const Console& console) {
  for (const CheckedWriter& file : out.files.files()) {
    if (file.failed()) return file.status();
  }
  return console.status();
}

// Phase 8: one complete output step of every model output file per pass, until the groundwater
// file ends or a step is incomplete.
Status run_steps(Console& console, RunInputs& in, RunOutputs& out, RunSums& sums) {
  const ElementTables tables = build_element_tables(in.DS);
  const ReportFiles report_files = out.report_files();
  CheckedWriter& budget = out[RunOutput::budget];
  StepSource source(std::move(in.Ofile), in.DS, tables, in.totalarea, sums,
                    ReadingPlan{in.threads});
  StepView view;
  std::string message;
  while (true) {
    const std::int64_t number = sums.ii + 1;
    const StepFetch fetched = source.fetch(number, view, message);
    if (fetched == StepFetch::end) break;
    if (fetched == StepFetch::incomplete) {
      console.warn(Warning{message});
      break;
    }
    if (fetched == StepFetch::failed) return Status::failure(message);

    const double mytime = step_clock(sums.ii, in.timestep);
    const CalendarTime stamp = step_date(mytime, in.start);
    if (Status s = check_stamp_year(stamp, number, in.timestep, in.start_name, in.para_name);
        !s.ok())
      return s;
    console.progress(number, mytime);
    StepRecord step;
    take_basin_means(view.mean, step);
    sum_exchange(view.river, in.DS.NumRiv, step);
    sum_outlets(view.river[0], in.outlets, in.chosen, step);
    update_budget(sums, step, view.river[0], in.outlets);
    step.stamp = stamp;
    std::optional<Warning> warning;
    if (Status s = read_observation(in.observations, number, step.observed, warning); !s.ok()) {
      return s;
    }
    if (warning) console.warn(*warning);
    derive_report_values(step, in.totalarea);
    write_budget_row(budget, step, view.river[0], in.outlets);
    write_report_rows(report_files, step, in.observations.noob);
    source.release();
    count_step(sums);

    if (Status s = first_write_failure(out, console); !s.ok()) return s;
  }
  source.finish();
  return Status();
}

// Phase 9: the budget summary row, the join table, the calibration summary.
Status write_summaries(Console& console, RunInputs& in, RunOutputs& out, const RunSums& sums) {
  write_budget_summary(out[RunOutput::budget], sums.budget, sums.ii, in.totalarea);
  write_join_table(out[RunOutput::join_table], in.DS, sums, in.threads);
  in.observations.obs = TextReader();
  if (const std::optional<Warning> warning =
          short_calibration_warning(in.calibration, in.calib_name)) {
    console.warn(*warning);
  }
  write_calibration_summary(out[RunOutput::calibration_summary], in.calibration);
  return first_write_failure(out, console);
}

// Phase 10: standard output is flushed, and only when the whole run has succeeded are the output
// files closed, synced and put in place of the previous ones.
Status close_run(Console& console, RunOutputs& out) {
  if (Status s = console.close(); !s.ok()) return s;
  return out.files.commit();
}

}  // namespace

int run_basinpost(int console_in, int console_out, int console_err) {
  // First of all, before any thread is started: an interrupted run removes its temporaries.
  InterruptWatch watch;
  Console console(console_out, console_err);
  RunInputs in;
  RunOutputs out;
  RunSums sums;
  // The thread setting, and a watch that could not start (no thread to be had), are checked
  // before anything else, the dialogue included.
  const ThreadSetting setting = thread_setting();
  in.threads = setting.threads;
  Status status = setting.problem.empty() ? Status() : Status::failure(setting.problem);
  if (status.ok() && !watch.status().ok())
    status = Status::failure("basinpost: " + watch.status().message());
  if (status.ok()) status = check_inputs(console, console_in, in);
  if (status.ok()) {
    alloc_step_buffers(in.DS, sums);
    alloc_spatial(in.DS, sums);
    reset_run_sums(sums);
    status = create_outputs(watch, out);
  }
  if (status.ok()) status = run_steps(console, in, out, sums);
  if (status.ok()) status = write_summaries(console, in, out, sums);
  if (status.ok()) status = close_run(console, out);
  return status.ok() ? 0 : console.fail(status);
}

}  // namespace basinpost
