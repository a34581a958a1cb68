#include "run/run_driver.hpp"

#include <unistd.h>

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "geometry/mesh_reader.hpp"
#include "geometry/model_records.hpp"
#include "geometry/river_network.hpp"
#include "run/project_files.hpp"
#include "run/start_date.hpp"
#include "steps/report_files.hpp"
#include "steps/step_aggregation.hpp"
#include "steps/step_clock.hpp"
#include "steps/step_source.hpp"
#include "summary/budget_file.hpp"
#include "summary/calibration_summary.hpp"
#include "summary/join_table.hpp"
#include "textio/checked_writer.hpp"
#include "textio/text_reader.hpp"

namespace basinpost {

namespace {

// Standard output carries exactly the dialogue and the progress lines; warnings and errors go to
// standard error, each as one line.
class Console {
 public:
  Console(int out_fd, int err_fd)
      : out(out_fd, "standard output", false),
        err_fd_(err_fd),
        interactive_(::isatty(out_fd) == 1) {}

  void say(std::string_view text) { out.put(text); }
  // The progress line "%d\t%f\n" of a step; shown at once on a terminal.
  void progress(std::int64_t step, double mytime) {
    out.put_int(step);
    out.put('\t');
    out.put_real(mytime);
    out.put('\n');
    if (interactive_) out.flush();
  }
  void warn(const std::string& line) {
    out.flush();
    write_line(line);
  }
  // Reports a failure and gives the exit status of a failed run.
  int fail(const Status& status) {
    out.flush();
    write_line(status.message());
    return 1;
  }

  CheckedWriter out;

 private:
  void write_line(const std::string& line) {
    const std::string text = line + "\n";
    std::size_t done = 0;
    while (done < text.size()) {
      const ssize_t n = ::write(err_fd_, text.data() + done, text.size() - done);
      if (n <= 0) return;  // nowhere left to report to
      done += static_cast<std::size_t>(n);
    }
  }

  int err_fd_;
  bool interactive_;
};

// The observation file: one observed discharge per step, 0 once it holds no further value.
struct Observations {
  TextReader obs;
  bool noob = true;        // no observation file
  bool exhausted = false;  // the file holds no further value
};

// Reads the step's observed value into out[7]; the first step without one gets a warning.
Status read_observation(Observations& o, std::int64_t step, std::array<double, 22>& out,
                        Console& console) {
  out[kOutObserved] = 0.0;
  if (o.noob || o.exhausted) return Status();
  double value = 0.0;
  const Scan result = o.obs.read_real(value);
  if (result == Scan::ok) {
    out[kOutObserved] = value;
  } else if (result == Scan::read_error) {
    return Status::failure(std::string(kObservationFile) + ": " + describe_scan(result, o.obs));
  } else {
    o.exhausted = true;
    console.warn(std::string("warning: ") + kObservationFile + ": no observed value for step " +
                 std::to_string(step) + " (" +
                 (result == Scan::end_of_input ? std::string("the file ends")
                                               : describe_scan(result, o.obs)) +
                 "); observed discharge is 0 from that step on");
  }
  return Status();
}

// Opens an optional input: `present` is false when it cannot be opened; other failures (a
// directory) are errors.
Status open_optional(const char* name, TextReader& reader, bool& present) {
  bool unopenable = false;
  Status status = TextReader::open(name, reader, 1 << 16, &unopenable);
  present = status.ok();
  return unopenable ? Status() : status;
}

// The first output file (or standard output) whose writing failed; ok when none did.
Status first_write_failure(const std::vector<CheckedWriter>& files, const Console& console) {
  for (const CheckedWriter& file : files) {
    if (file.failed()) return file.status();
  }
  return console.out.status();
}

}  // namespace

int run_basinpost(int console_in, int console_out, int console_err) {
  Console console(console_out, console_err);

  // 1. Start date: start.txt, or 2004/1/1 with a message.
  StartDate start;
  {
    TextReader starttime;
    bool present = false;
    if (Status s = open_optional(kStartDateFile, starttime, present); !s.ok())
      return console.fail(s);
    if (present) {
      if (Status s = read_start_date(starttime, kStartDateFile, start); !s.ok()) {
        return console.fail(s);
      }
    } else {
      console.say("no start.txt file, default time is 2004/1/1\n");
      start = StartDate{2004, 1, 1};
    }
  }

  // 2. Project name.
  std::string filename;
  console.say("Please Enter Input File ID\n");
  console.say("for e.g. for sh.forc input sh\n");
  console.out.flush();
  {
    TextReader typed(::dup(console_in), 4096);
    if (Status s = read_project_name(typed, filename); !s.ok()) return console.fail(s);
  }

  // 3. Mesh: element records, node records, then the element geometry and the total area.
  Model_Data DS;
  double totalarea = 0.0;
  {
    const std::string mesh_name = project_file_name(filename, kMeshSuffix);
    TextReader mesh_file;
    if (Status s = TextReader::open(mesh_name, mesh_file); !s.ok()) return console.fail(s);
    if (Status s = read_mesh(mesh_file, mesh_name, DS); !s.ok()) return console.fail(s);
    console.say("mesh done.\n");
  }
  totalarea = compute_element_geometry(DS);
  console.say("\nTotalarea is ");
  console.out.put_real(totalarea);
  console.say("\n");

  // 4. River network and outlet list; a missing network file ends the run.
  OutletList outlets;
  RunSums sums;
  const std::string riv_name = project_file_name(filename, kRiverSuffix);
  {
    TextReader riv_file;
    bool unopenable = false;
    if (Status s = TextReader::open(riv_name, riv_file, kReaderChunk, &unopenable); !s.ok()) {
      if (!unopenable) return console.fail(s);
      console.say("\n  Fatal Error: " + riv_name + " is in use or does not exist!\n");
      console.out.flush();
      return 1;
    }
    if (Status s = read_river_network(riv_file, riv_name, DS, outlets); !s.ok()) {
      return console.fail(s);
    }
    console.say("riv done.\n");
  }
  alloc_step_buffers(DS, sums);

  // 5. Model files: the twelve model output files, the calibration numbers and the output
  //    interval. No output file is touched until every input has been checked.
  alloc_spatial(DS, sums);
  std::array<ModelOutputFile, kModelOutputFiles> Ofile;
  for (int i = 0; i < kModelOutputFiles; ++i) {
    ModelOutputFile& file = Ofile[static_cast<std::size_t>(i)];
    file.name = project_file_name(filename, kModelOutputSuffixes[static_cast<std::size_t>(i)]);
    if (Status s = TextReader::open(file.name, file.in); !s.ok()) return console.fail(s);
  }
  CalibrationValues calibration;
  const std::string calib_name = project_file_name(filename, kCalibrationSuffix);
  {
    TextReader calib;
    if (Status s = TextReader::open(calib_name, calib, 1 << 16); !s.ok()) return console.fail(s);
    if (Status s = read_calibration(calib, calib_name, calibration); !s.ok())
      return console.fail(s);
  }
  double timestep = 0.0;
  {
    const std::string para_name = project_file_name(filename, kParameterSuffix);
    TextReader para;
    if (Status s = TextReader::open(para_name, para, 1 << 16); !s.ok()) return console.fail(s);
    if (Status s = read_output_interval(para, para_name, timestep); !s.ok()) return console.fail(s);
  }

  // 6. Optional inputs: observations and the outlet choice.
  Observations observations;
  {
    bool present = false;
    if (Status s = open_optional(kObservationFile, observations.obs, present); !s.ok()) {
      return console.fail(s);
    }
    observations.noob = !present;
    if (observations.noob) console.say("no observation\n");
  }
  std::int32_t nooutlet = -1;
  std::int32_t chosen = 0;
  {
    TextReader outlet_file;
    bool present = false;
    if (Status s = open_optional(kOutletFile, outlet_file, present); !s.ok())
      return console.fail(s);
    if (Status s = read_outlet_choice(present ? &outlet_file : nullptr, kOutletFile, riv_name, DS,
                                      outlets, nooutlet, chosen);
        !s.ok()) {
      return console.fail(s);
    }
  }

  // 7. Reports: every output file is created now, all or none, with its header line.
  reset_run_sums(sums);
  std::vector<std::string> output_names = {kBudgetFile};
  output_names.insert(output_names.end(), kReportNames.begin(), kReportNames.end());
  output_names.push_back(kJoinTableFile);
  output_names.push_back(kCalibrationSummaryFile);
  std::vector<CheckedWriter> outputs;
  if (Status s = create_output_files(output_names, outputs); !s.ok()) return console.fail(s);
  CheckedWriter& iproj = outputs[0];
  const ReportFiles output(outputs.data() + 1, kReportFiles);
  CheckedWriter& join_table = outputs[1 + kReportFiles];
  CheckedWriter& calib_summary = outputs[2 + kReportFiles];
  open_join_table(join_table);
  write_report_headers(output);

  // 8. Step loop: one complete output step of every model output file per pass.
  {
    const ElementTables tables = build_element_tables(DS);
    StepSource source(std::move(Ofile), DS, tables, totalarea, sums,
                      StepSource::workers_from_environment());
    StepView view;
    std::string message;
    while (true) {
      const std::int64_t step = sums.ii + 1;
      const StepFetch fetched = source.fetch(step, view, message);
      if (fetched == StepFetch::end) break;
      if (fetched == StepFetch::incomplete) {
        console.warn(message);
        break;
      }
      if (fetched == StepFetch::failed) return console.fail(Status::failure(message));

      const double mytime = step_clock(sums.ii, timestep);
      console.progress(step, mytime);
      for (int j = 0; j < kElementFiles; ++j) {
        sums.out[static_cast<std::size_t>(j)] = view.mean[static_cast<std::size_t>(j)];
      }
      update_budget(sums);
      add_exchange_values(view.river, DS.NumRiv, sums);
      sum_outlets(view.river[0], outlets, chosen, sums);
      write_budget_row(iproj, sums.out, view.river[0], outlets);
      const CalendarTime timestamp = step_date(mytime, start);
      if (Status s = read_observation(observations, step, sums.out, console); !s.ok()) {
        return console.fail(s);
      }
      write_report_rows(output, sums.out, totalarea, observations.noob, timestamp);
      clear_step_sums(sums);
      source.release();
      count_step(sums);

      if (Status s = first_write_failure(outputs, console); !s.ok()) return console.fail(s);
    }
    source.finish();
  }

  // 9. Summaries: the budget summary row, the join table, the calibration summary.
  if (Status s = write_budget_summary(iproj, sums.budget, sums.ii, totalarea); !s.ok()) {
    return console.fail(s);
  }
  write_join_table(join_table, DS, sums);
  observations.obs = TextReader();
  if (Status s = join_table.close(); !s.ok()) return console.fail(s);
  if (calibration.count < kCalibrationNumbers) {
    console.warn("warning: " + calib_name + " holds " + std::to_string(calibration.count) +
                 " numbers, not 27; labels beyond them are written as nan");
  }
  write_calibration_summary(calib_summary, calibration);
  if (Status s = calib_summary.close(); !s.ok()) return console.fail(s);

  // 10. End: the report files are closed in slot order; standard output is flushed.
  for (CheckedWriter& file : output) {
    if (Status s = file.close(); !s.ok()) return console.fail(s);
  }
  if (Status s = console.out.close(); !s.ok()) return console.fail(s);
  return 0;
}

}  // namespace basinpost
