/*
 * Parses the command line and carries out one report from start to finish. A single table of
 * options drives parsing, usage text and help; each option stores its value in a ReportOptions,
 * and checks that involve several options follow once all arguments are read. A run then takes the
 * model directory, checks its output paths, reads the inputs, scores the discharge and builds each
 * output in memory before handing them all to one writing step. A failed Status ends the run at
 * once, while warnings collect in the outcome and the run goes on.
 */
#include "report/report_command.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <system_error>

#include "report/catchment.hpp"
#include "report/ensemble_command.hpp"
#include "report/geopackage.hpp"
#include "report/page_parts.hpp"
#include "report/report_output.hpp"
#include "report/report_page.hpp"
#include "textio/fixed_format.hpp"
#include "textio/interrupt_watch.hpp"
#include "textio/number_scanner.hpp"
#include "textio/output_set.hpp"

namespace basinpost::report {

namespace fs = std::filesystem;

namespace {

constexpr const char* kProgram = "basinpost-report";

// Gives every option error the same frame, for example "basinpost-report: -o needs a file name
// (see basinpost-report --help)".
Status option_error(const std::string& what) {
  return Status::failure(std::string(kProgram) + ": " + what + " (see " + kProgram + " --help)");
}

// Accepts decimal digits only, so a sign, a space or an empty text fails, and `count` keeps its
// old value on failure. The limit of 18 characters keeps the largest value, 999999999999999999,
// within a 64-bit std::size_t, so the loop needs no overflow test. Leading zeros count towards the
// limit.
bool parse_count(const std::string& text, std::size_t& count) {
  if (text.empty() || text.size() > 18) return false;
  std::size_t value = 0;
  for (char c : text) {
    if (!is_digit(c)) return false;
    // "365" builds up as 3, then 36, then 365.
    value = value * 10 + static_cast<std::size_t>(c - '0');
  }
  count = value;
  return true;
}

}  // namespace

// The mean spacing of the steps: n stamps enclose n - 1 intervals, so 11 steps whose first and
// last stamps lie 10 days apart give 10 / 10 = 1 day. Fewer than two steps have no spacing and
// give NaN, which callers must expect. Uneven gaps are averaged, not detected.
double output_interval_days(const std::vector<StepRecord>& steps) {
  if (steps.size() < 2) return NAN;
  return std::fabs(stamp_days(steps.back().stamp) - stamp_days(steps.front().stamp)) /
         static_cast<double>(steps.size() - 1);
}

namespace {

// The observed discharge that discharge.txt should carry at step i when it was written from this
// obs file: the value itself, or 0 past its end, rounded to six decimals as the row holds it.
double as_written(const Observations& obs, std::size_t i) {
  const double value = i < obs.values.size() ? obs.values[i] : 0.0;
  char text[kRealTextMax];
  char* end = format_real(text, value);
  // Reading the formatted text back gives the very double that a reader of the row would get, so
  // the caller can compare with == and needs no tolerance. The text is bounded by `end`, not by a
  // terminating zero.
  double written = 0.0;
  scan_real(text, end, written);
  return written;
}

}  // namespace

// A word in the obs file where a number belongs: that step and the later ones count as missing.
std::optional<Warning> obs_word_warning(const Observations& obs) {
  // An empty stop_text means the reading did not stop at a word. Otherwise stopped_at is the
  // number of values read before it, which is also the zero-based index of the bad step: after
  // three good values it is 3 and the message says step 4.
  if (obs.stop_text.empty()) return std::nullopt;
  return Warning{"warning: obs: step " + std::to_string(obs.stopped_at + 1) + ": found \"" +
                 obs.stop_text +
                 "\" where a number belongs; it and the steps after it count as missing"};
}

// The obs file no longer matches the observed column of discharge.txt, for example because it
// was replaced after basinpost ran: the obs file is what gets scored.
std::optional<Warning> obs_mismatch_warning(const std::vector<StepRecord>& steps,
                                            const Observations& obs) {
  // Without an obs file there is nothing to compare, and the padding with zeros in as_written must
  // not be held against the observed column.
  if (!obs.given) return std::nullopt;
  for (std::size_t i = 0; i < steps.size(); ++i) {
    const double expected = as_written(obs, i);
    const double shown = steps[i].observed;
    // NaN never equals itself, so two missing values need their own test to count as equal.
    const bool same = expected == shown || (std::isnan(expected) && std::isnan(shown));
    if (!same) {
      // Returns at the first difference, so a replaced file yields one warning and not one for
      // each step. Observations beyond the last step are not looked at.
      return Warning{"warning: obs: step " + std::to_string(i + 1) + " holds " +
                     real_text(expected) + " but discharge.txt shows " + real_text(shown) +
                     ": the obs file differs from the one basinpost read; scoring the obs file"};
    }
  }
  return std::nullopt;
}

namespace {

// The name of the run for the page's title: the project name when the directory holds exactly
// one mesh file (the project name is its stem), and the directory's name.
std::string model_name(const std::string& dir) {
  // Making the path canonical turns "." into the directory's real name. If that fails, the
  // absolute path is used, and the title still gets a name.
  std::error_code error;
  fs::path path = fs::weakly_canonical(fs::absolute(dir), error);
  if (error) path = fs::absolute(dir);
  std::string name = path.filename().string();
  // A path such as the root directory has an empty last component; the whole path then serves as
  // the name.
  if (name.empty()) name = path.string();
  std::vector<std::string> projects;
  // The error-code forms of the constructor and of increment() keep an unreadable directory from
  // throwing. The title is a convenience, so a failure here just ends the search.
  for (fs::directory_iterator it(path, error), end; !error && it != end; it.increment(error)) {
    if (it->path().extension() == ".mesh") projects.push_back(it->path().stem().string());
  }
  // A mesh demo.mesh in the directory basin1 gives "demo in basin1". With two or more meshes the
  // choice would be arbitrary, so only the directory is named.
  if (projects.size() == 1) return projects.front() + " in " + name;
  return name;
}

// The files the report reads: the report files and obs, and with a project the files of its
// catchment and, for a GeoPackage, river flux file 1.
std::vector<std::string> report_input_paths(const std::string& dir, const std::string& project,
                                            bool layer) {
  // The list is handed to both check_report_outputs and write_report_outputs, so a file that the
  // report starts to read should be added here too.
  std::vector<std::string> paths;
  for (std::string_view input : kInputNames)
    paths.push_back(in_dir(dir, std::string(input)));
  // An empty project means that none was found: there are no catchment files to list, and the
  // report goes on without a map.
  if (project.empty()) return paths;
  for (const std::string& path : catchment_input_paths(dir, project))
    paths.push_back(path);
  if (layer)
    paths.push_back(in_dir(dir, project_file_name(project, kModelOutputSuffixes[kElementFiles])));
  return paths;
}

// The outputs, the page last: the GeoPackage when asked for, the metrics, the water years, the
// page.
std::vector<ReportOutput> report_outputs(const std::string& dir, const ReportOptions& options) {
  // The order is a contract with run_report, which finds the page, the water years and the metrics
  // by counting from the back, and the GeoPackage at the front. Contents start empty and are
  // filled in once everything has been computed.
  const std::string page = in_dir(dir, options.page);
  // The label repeats what the user typed: the default page is called report.html, another one "-o
  // NAME".
  const std::string page_label =
      options.page == "report.html" ? options.page : "-o " + options.page;
  std::vector<ReportOutput> outputs;
  if (!options.gpkg.empty()) {
    outputs.push_back(ReportOutput{in_dir(dir, options.gpkg), "--gpkg " + options.gpkg,
                                   "a GeoPackage", is_geopackage, ""});
  }
  // The metrics and water-year paths are derived from the page's path, so they have to be worked
  // out after -o has been applied.
  const std::string metrics = metrics_path_for(page);
  outputs.push_back(ReportOutput{metrics, fs::path(metrics).filename().string(), "a metrics table",
                                 is_metrics_table, ""});
  const std::string years = water_years_path_for(page);
  outputs.push_back(ReportOutput{years, fs::path(years).filename().string(),
                                 "a table of water years", is_water_years_table, ""});
  outputs.push_back(ReportOutput{page, page_label, "a report page", is_report_page, ""});
  return outputs;
}

// The catchment of the map and the GeoPackage. What keeps the map off the page, or the river off
// the map, is a warning; what keeps the GeoPackage from being made is an error.
Status take_catchment(const std::string& dir, const Status& found, const std::string& project,
                      bool layer, Catchment& catchment, bool& mapped,
                      std::vector<Warning>& warnings) {
  mapped = false;
  // A failed project search takes the same route as a failed read, so both turn into either the
  // --gpkg error or the warning about the map. read_catchment is not called without a project.
  const Status read = found.ok() ? read_catchment(dir, project, catchment) : found;
  if (!read.ok()) {
    if (layer) return Status::failure(std::string(kProgram) + ": --gpkg: " + read.message());
    warnings.push_back(Warning{"warning: " + read.message() + "; the page has no map"});
    // Ok with `mapped` still false: the caller must look at `mapped`, not at the status, before it
    // uses the catchment for a map.
    return Status();
  }
  mapped = true;
  // The river is judged first and the outlet only when the river is ok, so one cause does not
  // produce two warnings. A failed outlet is a warning even when a GeoPackage was asked for.
  if (!catchment.river.ok()) {
    if (layer)
      return Status::failure(std::string(kProgram) + ": --gpkg: " + catchment.river.message());
    warnings.push_back(
        Warning{"warning: " + catchment.river.message() + "; the map shows no river network"});
  } else if (!catchment.outlet.ok()) {
    warnings.push_back(
        Warning{"warning: " + catchment.outlet.message() + "; the map marks no outlet"});
  }
  return Status();
}

// The GeoPackage of the catchment, with each segment's time-mean discharge over the report's
// steps when river flux file 1 holds them (without it, the river layer has no discharge).
Status geopackage_bytes(const std::string& dir, const Catchment& catchment, std::size_t steps,
                        int epsg, std::string& bytes, std::vector<Warning>& warnings) {
  const std::string name =
      project_file_name(catchment.project, kModelOutputSuffixes[kElementFiles]);
  std::vector<double> means;
  const Status read =
      read_discharge_means(in_dir(dir, name), name, catchment.DS.Riv.size(), steps, means);
  if (!read.ok()) {
    warnings.push_back(
        Warning{"warning: " + read.message() + "; the river layer has no discharge"});
    // A failed read may have left some values behind. Clearing them keeps partial means out of the
    // layer and agrees with the warning, which says that there is no discharge.
    means.clear();
  }
  return make_geopackage(catchment, means, epsg, bytes);
}

// Log-NSE is undefined when a flow lies at or below −ε: the warning names how many pairs do.
std::optional<Warning> log_offset_warning(const ScoredPairs& pairs, const FitMetrics& metrics) {
  // Counts over the same simulated and observed values that were scored. Epsilon is taken from the
  // metrics row, so the warning quotes the figure that the metrics hold.
  const std::size_t below = count_below_log_offset(pairs.sim, pairs.obs);
  if (below == 0) return std::nullopt;
  return Warning{"warning: log_nse: " + std::to_string(below) + " of the " +
                 std::to_string(pairs.sim.size()) +
                 " scored pairs have a flow at or below -epsilon = -" +
                 real_text(metric_value(metrics, "log_nse_epsilon")) +
                 " m3/day, where the log is undefined; log_nse is nan"};
}

// Appends to `out` and writes no stream itself. run_report calls it after the outputs are written,
// so the paths it prints name finished files.
void console_report(const ReportInputs& in, const ScoredPairs& pairs, const FitMetrics& metrics,
                    const std::string& page_path, const std::string& metrics_path,
                    const std::string& water_years_path, std::string& out) {
  const std::vector<StepRecord>& steps = in.steps;
  if (steps.empty()) {
    out += "0 output steps\n";
  } else {
    out += std::to_string(steps.size()) + " output steps, " + stamp_text(steps.front().stamp) +
           " to " + stamp_text(steps.back().stamp) + "\n";
  }
  if (!in.obs.given) {
    out += "no observations were given (no obs file): nothing scored\n";
  } else if (pairs.window_steps == 0) {
    // This test has to come before the next branch, which uses first_step and last_step as indices
    // into `steps`; with no step in the window they point to nothing that was scored.
    out += "scored window: no step\n";
  } else {
    // Step indices are zero-based inside the program and one-based in print: first_step 30 appears
    // as step 31.
    out += "scored window: steps " + std::to_string(pairs.first_step + 1) + " to " +
           std::to_string(pairs.last_step + 1) + " (" + day_text(steps[pairs.first_step].stamp) +
           " to " + day_text(steps[pairs.last_step].stamp) + "), " +
           std::to_string(metrics.n_pairs) + " pairs, " + std::to_string(metrics.n_missing) +
           " missing observations\n";
  }
  char line[160];
  std::snprintf(line, sizeof line, "%-18s %16s  %s\n", "metric", "value", "unit");
  out += line;
  for (const MetricValue& row : metrics.values) {
    // The name and the unit are string views, which need not end in a zero byte; the temporary
    // strings supply the one that %s needs and live until the call returns. snprintf cuts a row
    // longer than the buffer.
    std::snprintf(line, sizeof line, "%-18s %16s  %s\n", std::string(row.metric->name).c_str(),
                  real_text(row.value).c_str(), std::string(row.metric->unit).c_str());
    out += line;
  }
  out += "report page: " + absolute_text(page_path) + "\n";
  out += "metrics: " + absolute_text(metrics_path) + "\n";
  out += "water years: " + absolute_text(water_years_path) + "\n";
}

}  // namespace

namespace {

// One option of the command: its name, the placeholder of its value (empty for a flag), its line
// of --help, and what it does with its value. An option may be given once.
struct OptionSpec {
  std::string_view name;
  std::string_view value;
  std::string_view help;
  // A plain function pointer is enough because the lambdas in the table capture nothing, and it
  // lets the table be constexpr. On a failure the returned Status goes to the user unchanged.
  Status (*take)(const std::string& value, ReportOptions& options);
};

// Shared by --from and --to. The flag is set only after the day has parsed, so a set flag implies
// a usable date.
Status take_from_or_to(const char* name, const std::string& value, bool& has, CalendarTime& day) {
  if (!parse_day(value, day)) {
    return option_error(std::string(name) + ": \"" + value + "\" is not a date YYYY/MM/DD");
  }
  has = true;
  return Status();
}

// Parsing, the usage lines and the help text all walk this table, so a new row appears in all
// three, and the order of rows is the order in --help. An empty placeholder does more than shape
// the help: it tells the parser that the option takes no value and may be repeated.
constexpr OptionSpec kOptions[] = {
    {"--warmup", "N", "leave the first N output steps out of the scoring",
     [](const std::string& value, ReportOptions& o) {
       if (parse_count(value, o.warmup)) return Status();
       return option_error("--warmup: \"" + value + "\" is not a whole number of steps");
     }},
    {"--from", "YYYY/MM/DD", "score the steps from this day on",
     [](const std::string& value, ReportOptions& o) {
       return take_from_or_to("--from", value, o.has_from, o.from);
     }},
    {"--to", "YYYY/MM/DD", "score the steps up to and including this day",
     [](const std::string& value, ReportOptions& o) {
       return take_from_or_to("--to", value, o.has_to, o.to);
     }},
    {"--water-year-start", "MONTH",
     "water years begin on the 1st of MONTH, 1 to 12 (default 1; 10 is October)",
     [](const std::string& value, ReportOptions& o) {
       std::size_t month = 0;
       // parse_count alone would let 0 and 13 through, hence the range test. It also makes the
       // cast to int lossless.
       if (parse_count(value, month) && month >= 1 && month <= 12) {
         o.water_year_start = static_cast<int>(month);
         return Status();
       }
       return option_error("--water-year-start: \"" + value + "\" is not a month 1 to 12");
     }},
    {"-o", "FILE", "write the page to FILE instead of report.html (ensemble.html)",
     [](const std::string& value, ReportOptions& o) {
       if (value.empty()) return option_error("-o needs a file name");
       o.page = value;
       // Records that a name was typed, which the name alone cannot show: the user may type the
       // default, report.html.
       o.page_given = true;
       return Status();
     }},
    {"--ensemble", "", "score the run directories DIR... together",
     [](const std::string&, ReportOptions& o) {
       o.ensemble = true;
       return Status();
     }},
    {"--objective", "NAME", "the metrics.csv metric that ranks the runs (default kge)",
     [](const std::string& value, ReportOptions& o) {
       // The name must match an entry of kFitMetrics exactly, including case. The same table
       // supplies the list in the error message, so the two cannot drift apart.
       for (const FitMetric& metric : kFitMetrics) {
         if (metric.name == value) {
           o.objective = value;
           return Status();
         }
       }
       std::string names;
       for (const FitMetric& metric : kFitMetrics)
         names.append(names.empty() ? "" : ", ").append(metric.name);
       return option_error("--objective: \"" + value + "\" is not a metric; the metrics are " +
                           names);
     }},
    {"--behavioural", "THRESHOLD", "runs whose objective is as good as THRESHOLD are behavioural",
     [](const std::string& value, ReportOptions& o) {
       // The scan has to stop exactly at the end of the value, so "0.5x" is refused although it
       // starts with a number. The finite test then refuses infinities and NaN, against which a
       // threshold comparison would have no use.
       const char* end = value.data() + value.size();
       if (value.empty() || scan_real(value.data(), end, o.behavioural) != end ||
           !std::isfinite(o.behavioural)) {
         return option_error("--behavioural: \"" + value + "\" is not a finite number");
       }
       o.has_behavioural = true;
       return Status();
     }},
    {"--project", "NAME", "map NAME.mesh and NAME.riv (default: the one *.mesh here)",
     [](const std::string& value, ReportOptions& o) {
       if (value.empty()) return option_error("--project needs a project name");
       o.project = value;
       return Status();
     }},
    {"--gpkg", "FILE", "also write the mesh and the river network as a GeoPackage",
     [](const std::string& value, ReportOptions& o) {
       if (value.empty()) return option_error("--gpkg needs a file name");
       o.gpkg = value;
       return Status();
     }},
    {"--crs", "EPSG:N", "the GeoPackage's coordinate system (default: undefined Cartesian)",
     [](const std::string& value, ReportOptions& o) {
       std::size_t code = 0;
       // More than five characters means that something follows the prefix: "EPSG:" alone fails,
       // and "epsg:2056" leaves "2056". Mixed case such as "Epsg:" is refused. Zero is refused
       // because crs_epsg 0 stands for the undefined system, and the upper limit is the largest
       // 32-bit int, so the cast keeps the value.
       if (value.size() > 5 && (value.rfind("EPSG:", 0) == 0 || value.rfind("epsg:", 0) == 0) &&
           parse_count(value.substr(5), code) && code > 0 && code <= 2147483647u) {
         o.crs_epsg = static_cast<int>(code);
         return Status();
       }
       return option_error("--crs: \"" + value + "\" is not EPSG:N, a code of the EPSG registry");
     }},
    {"--help", "", "print this help and exit",
     [](const std::string&, ReportOptions& o) {
       o.help = true;
       return Status();
     }},
};

// "-h" is the short form of "--help".
const OptionSpec* find_option(std::string_view name) {
  // The alias is resolved before the search, so -h and --help yield the same table entry. The
  // returned pointer refers to the static table and stays valid; parse_report_options relies on
  // this when it compares options by address. An unknown name gives nullptr.
  if (name == "-h") name = "--help";
  for (const OptionSpec& option : kOptions) {
    if (option.name == name) return &option;
  }
  return nullptr;
}

}  // namespace

std::string report_usage() {
  // The options with a value, in the usage line of a single report or in that of an ensemble.
  auto usage_of = [](bool ensemble) {
    std::string line;
    for (const OptionSpec& option : kOptions) {
      // Each option with a value lands in exactly one of the two usage lines: --objective and
      // --behavioural in that of the ensemble, the rest in the other. Flags are left out of both.
      const bool ensemble_only = option.name == "--objective" || option.name == "--behavioural";
      if (option.value.empty() || ensemble_only != ensemble) continue;
      line.append(" [").append(option.name).append(" ").append(option.value).append("]");
    }
    return line;
  };
  std::string text = "usage: basinpost-report" + usage_of(false) + "\n";
  text += "       basinpost-report --ensemble" + usage_of(true) + " [options] DIR...\n";
  text +=
      "\n"
      "Run in a model directory after basinpost. Reads discharge.txt, storage.txt, et.txt,\n"
      "recharge.txt, flowseparation.txt, budget.txt and, when it is there, obs; writes the\n"
      "report page (report.html), metrics.csv and water-years.csv and prints the fit of the\n"
      "simulated discharge.\n"
      "\n"
      "With --ensemble, reads discharge.txt, obs and calib.txt of every run directory DIR that\n"
      "basinpost has processed, scores each run, and writes ensemble.csv and the ensemble page\n"
      "(ensemble.html) in the current directory.\n"
      "\n";
  for (const OptionSpec& option : kOptions) {
    std::string form(option.name);
    if (option.name == "--help") form = "-h, --help";
    if (!option.value.empty()) form.append(" ").append(option.value);
    char line[160];
    // The help is a string view, so its length is passed as the precision of %.*s. The option form
    // is padded to 23 columns: "--from YYYY/MM/DD" has 17 characters and gets 6 spaces. A longer
    // form is not cut but pushes its help to the right.
    std::snprintf(line, sizeof line, "  %-23s %.*s\n", form.c_str(),
                  static_cast<int>(option.help.size()), option.help.data());
    text += line;
  }
  text +=
      "\nExit status: 0 when the page, metrics.csv and water-years.csv (ensemble.csv) were\n"
      "written, 1 after an error; with --ensemble also when no run could be scored.\n";
  return text;
}

// Reads the arguments from left to right, each option storing its own value, and then checks the
// combinations, which cannot be judged earlier because options come in any order. On failure
// `options` may be partly filled and should not be used.
Status parse_report_options(const std::vector<std::string>& args, ReportOptions& options) {
  options = ReportOptions{};
  // Holds pointers into kOptions, so looking up an option again by name gives an equal pointer. It
  // also remembers options whose value equals the default, which `options` itself would not
  // reveal.
  std::vector<const OptionSpec*> seen;
  std::vector<std::string> operands;  // the arguments that are not options
  bool options_ended = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    std::string name = args[i];
    // A lone "-", an empty argument and whatever follows "--" are operands. That is how a run
    // directory whose name begins with a dash can be given.
    if (options_ended || name.empty() || name[0] != '-' || name == "-") {
      operands.push_back(name);
      continue;
    }
    if (name == "--") {
      options_ended = true;
      continue;
    }
    std::string value;
    bool has_value = false;
    // --name=value is taken as well as --name value.
    const std::size_t equals = name.find('=');
    // Only long options are split, and at the first equals sign: "--gpkg=a=b" gives the value
    // "a=b". "-o=x" is looked up whole and is therefore unknown.
    if (name.rfind("--", 0) == 0 && equals != std::string::npos) {
      value = name.substr(equals + 1);
      name = name.substr(0, equals);
      has_value = true;
    }
    const OptionSpec* option = find_option(name);
    if (option == nullptr) return option_error("unknown option \"" + name + "\"");
    if (option->value.empty()) {
      if (has_value) return option_error(name + " takes no value");
    } else if (!has_value) {
      if (i + 1 >= args.size()) return option_error(name + " needs a value");
      // The next argument is taken whatever it looks like: in "--warmup --from" the text "--from"
      // becomes the value of --warmup, and parse_count then refuses it.
      value = args[++i];
    }
    // The value is stored before the test for repetition, so a malformed second value is reported
    // as malformed and not as given twice.
    if (Status s = option->take(value, options); !s.ok()) return s;
    // Only options with a value are limited to one use; a repeated flag sets the same thing again.
    if (std::find(seen.begin(), seen.end(), option) != seen.end() && !option->value.empty()) {
      return option_error(name + " is given twice");
    }
    seen.push_back(option);
  }
  // Operands have a meaning only as run directories. Outside ensemble mode the first one is an
  // error, so a forgotten dash does not go unnoticed.
  if (options.ensemble) {
    if (operands.empty()) return option_error("--ensemble needs at least one run directory");
    options.runs = std::move(operands);
  } else if (!operands.empty()) {
    return option_error("unexpected argument \"" + operands.front() + "\"");
  } else {
    for (const char* name : {"--objective", "--behavioural"}) {
      if (std::find(seen.begin(), seen.end(), find_option(name)) != seen.end())
        return option_error(std::string(name) + " applies only with --ensemble");
    }
  }
  if (options.crs_epsg != 0 && options.gpkg.empty())
    return option_error("--crs applies only with --gpkg");
  // Days are compared as day numbers, so months and years need no separate cases. Equal days are
  // allowed and describe a window of one day.
  if (options.has_from && options.has_to &&
      days_from_civil(options.from.year, options.from.month, options.from.day) >
          days_from_civil(options.to.year, options.to.month, options.to.day)) {
    return option_error("--from " + day_text(options.from) + " lies after --to " +
                        day_text(options.to));
  }
  return Status();
}

// The day numbers are filled in only when their flag is set, so a reader of the window must test
// has_from and has_to first. The warm-up counts output steps, while the two limits count calendar
// days.
ScoreWindow score_window(const ReportOptions& options) {
  ScoreWindow window;
  window.warmup = options.warmup;
  window.has_from = options.has_from;
  window.has_to = options.has_to;
  if (options.has_from)
    window.from_day = days_from_civil(options.from.year, options.from.month, options.from.day);
  if (options.has_to)
    window.to_day = days_from_civil(options.to.year, options.to.month, options.to.day);
  return window;
}

// Joins up to two parts: the warm-up, such as "after a warm-up of 1 step", and the range of days.
// With both, a comma separates them; with neither, the answer is "all steps".
std::string window_text(const ReportOptions& options) {
  std::string warm;
  if (options.warmup > 0) {
    warm = "after a warm-up of " + std::to_string(options.warmup) + " step" +
           (options.warmup == 1 ? "" : "s");
  }
  std::string range;
  if (options.has_from) range = std::string("from ").append(day_text(options.from));
  if (options.has_to) {
    if (!range.empty()) range += ' ';
    range.append("to ").append(day_text(options.to));
  }
  if (warm.empty() && range.empty()) return "all steps";
  // At least one part is empty here, so joining them yields the other one unchanged.
  if (warm.empty() || range.empty()) return warm + range;
  return warm + ", " + range;
}

ReportOutcome run_report(const std::vector<std::string>& args, const std::string& dir) {
  ReportOutcome outcome;
  ReportOptions options;
  outcome.status = parse_report_options(args, options);
  if (!outcome.status.ok()) return outcome;
  // Help and ensemble runs leave before the watch and the lock, so help also works in a directory
  // that has no model files. The arguments have all been checked by then: --help together with an
  // unknown option is still an error.
  if (options.help) {
    outcome.out = report_usage();
    return outcome;
  }
  if (options.ensemble) return run_ensemble(options, dir);

  // An interrupted report removes the temporary files of its outputs.
  InterruptWatch watch;
  // Set up before the directory is taken and before anything is written, because
  // write_report_outputs is given this watch.
  if (!watch.status().ok()) {
    outcome.status = Status::failure(std::string(kProgram) + ": " + watch.status().message());
    return outcome;
  }
  const bool layer = !options.gpkg.empty();
  if (layer) {
    // The coordinate system is checked before any file is read, so an unusable code fails early.
    outcome.status = check_geopackage(options.crs_epsg);
    if (!outcome.status.ok()) return outcome;
  }
  // The model directory is the report's while it reads it: no post-processing run replaces its
  // files meanwhile, and the page and metrics written there are put in place under this lock.
  OutputDirectory model_dir;
  // model_dir is a local object and stays in scope until the function returns, so reading and
  // writing happen under one hold of the directory.
  outcome.status = model_dir.take(dir);
  if (!outcome.status.ok()) return outcome;
  std::string project;
  // Not finding a project is fatal only for --gpkg. Otherwise `found` is kept and handed to
  // take_catchment, which turns it into the warning that the page has no map.
  const Status found = find_project(dir, options.project, project);
  if (!found.ok() && layer) {
    outcome.status = Status::failure(std::string(kProgram) + ": --gpkg: " + found.message());
    return outcome;
  }
  const std::vector<std::string> input_paths =
      report_input_paths(dir, found.ok() ? project : std::string(), layer);
  std::vector<ReportOutput> outputs = report_outputs(dir, options);
  // Runs before the inputs are read and scored, so an unacceptable output path costs no
  // computation.
  outcome.status = check_report_outputs(outputs, input_paths);
  if (!outcome.status.ok()) return outcome;
  // The last three outputs: the metrics, the water years and the page.
  ReportOutput& page_output = outputs.back();
  ReportOutput& water_years_output = outputs[outputs.size() - 2];
  ReportOutput& metrics_output = outputs[outputs.size() - 3];

  ReportInputs inputs;
  outcome.status = read_report_inputs(dir, inputs);
  if (!outcome.status.ok()) return outcome;
  // A reference to the outcome's own list, so warnings gathered before a later failure still reach
  // the caller.
  std::vector<Warning>& warnings = outcome.warnings;
  if (std::optional<Warning> warning = obs_word_warning(inputs.obs)) warnings.push_back(*warning);
  if (std::optional<Warning> warning = obs_mismatch_warning(inputs.steps, inputs.obs))
    warnings.push_back(*warning);

  const ScoredPairs pairs = select_pairs(inputs.steps, inputs.obs, score_window(options));
  // Computed once and used for the metrics, the page and the water years, so that all three rest
  // on the same interval. It is NaN for a run with fewer than two steps.
  const double step_days = output_interval_days(inputs.steps);
  const FitMetrics metrics = score_pairs(pairs, step_days);
  // With no output steps at all the window is empty whatever the options say, so the warning about
  // the window would mislead.
  if (pairs.window_steps == 0 && !inputs.steps.empty()) {
    warnings.push_back(Warning{"warning: no output step lies in the scored window (" +
                               window_text(options) + "): nothing scored"});
  }
  if (pairs.n_bad_sim > 0) {
    warnings.push_back(
        Warning{"warning: discharge.txt: " + std::to_string(pairs.n_bad_sim) +
                " steps of the scored window have a simulated discharge that is not a number; they "
                "are not scored"});
  }

  Catchment catchment;
  bool mapped = false;
  outcome.status = take_catchment(dir, found, project, layer, catchment, mapped, warnings);
  if (!outcome.status.ok()) return outcome;
  if (layer) {
    // outputs.front() is the GeoPackage only when `layer` is true; without it the front is the
    // metrics table.
    outcome.status = geopackage_bytes(dir, catchment, inputs.steps.size(), options.crs_epsg,
                                      outputs.front().content, warnings);
    if (!outcome.status.ok()) return outcome;
  }

  PageFacts facts;
  // The one warning that also goes onto the page. There it loses the prefix "warning: ", which
  // belongs to the console line.
  if (std::optional<Warning> warning = log_offset_warning(pairs, metrics)) {
    warnings.push_back(*warning);
    facts.fit_warnings.push_back(warning->text.substr(std::string("warning: ").size()));
  }
  facts.model_name = model_name(dir);
  facts.window_text = window_text(options);
  facts.step_days = step_days;
  facts.water_year_start = options.water_year_start;
  // The page and water-years.csv are both made from this one result, so they cannot disagree.
  facts.water_years = water_years(inputs.steps, pairs, step_days, options.water_year_start);
  // Points to the local catchment, which outlives the rendering below. A null pointer stands for a
  // page without a map, whatever a failed read may have left in the object.
  facts.catchment = mapped ? &catchment : nullptr;
  page_output.content = render_report_page(inputs, pairs, metrics, facts);
  metrics_output.content = metrics_csv(metrics);
  water_years_output.content = water_years_csv(facts.water_years);
  // By now each output's content is complete in memory, so an error in reading, scoring or making
  // the GeoPackage has returned before this call.
  outcome.status = write_report_outputs(outputs, input_paths, watch, &model_dir);
  if (!outcome.status.ok()) return outcome;
  console_report(inputs, pairs, metrics, page_output.path, metrics_output.path,
                 water_years_output.path, outcome.out);
  if (layer) outcome.out += "geopackage: " + absolute_text(outputs.front().path) + "\n";
  return outcome;
}

}  // namespace basinpost::report
