/*
 * Turns the command's arguments into ReportOptions, and builds the help text and the scoring
 * window from the same vocabulary. One table holds each option's name, value placeholder, help
 * line and handler, so parsing and help stay in step. The parser runs each handler as it meets the
 * option and records the option as seen; rules that involve several options are checked after the
 * loop, when their order on the command line no longer matters. The first error ends the parse and
 * is returned as one line.
 */
#include "report/command_line/report_options.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string_view>

#include "model/date_stamp.hpp"
#include "report/inputs/discharge_units.hpp"
#include "textio/number_scanner.hpp"

namespace basinpost::report {

namespace {

constexpr const char* kProgram = "basinpost-report";

Status option_error(const std::string& what) {
  return Status::failure(std::string(kProgram) + ": " + what + " (see " + kProgram + " --help)");
}

// Whether a page's name ends in .html, in any case.
bool ends_in_html(std::string_view name) {
  // Must be lower case: only the characters of the page's name are folded before the comparison.
  constexpr std::string_view suffix = ".html";
  if (name.size() < suffix.size()) return false;
  const std::string_view end = name.substr(name.size() - suffix.size());
  return std::equal(end.begin(), end.end(), suffix.begin(),
                    [](char a, char b) { return (a >= 'A' && a <= 'Z' ? a - 'A' + 'a' : a) == b; });
}

// Takes digits only, so a sign, a space or a decimal point fails. Eighteen digits at most keep the
// value within a 64-bit size_t, and `count` is written only on success.
bool parse_count(const std::string& text, std::size_t& count) {
  if (text.empty() || text.size() > 18) return false;
  std::size_t value = 0;
  for (char c : text) {
    if (!is_digit(c)) return false;
    value = value * 10 + static_cast<std::size_t>(c - '0');
  }
  count = value;
  return true;
}

// One option of the command: its name, the placeholder of its value (empty for a flag), its line
// of --help, and what it does with its value. An option may be given once.
struct OptionSpec {
  std::string_view name;
  std::string_view value;
  std::string_view help;
  Status (*take)(const std::string& value, ReportOptions& options);
  bool repeatable = false;  // may be given more than once
};

// A day as YYYY-MM-DD or as YYYY/MM/DD, the form of the report files' stamps; not a mixture.
bool parse_option_day(std::string text, CalendarTime& day) {
  // Hyphens are turned into slashes only when there are exactly two and no slash: 2004-10-01
  // becomes 2004/10/01, while 2004-10/01 keeps its hyphen and parse_day refuses it. Months and
  // days of one digit pass, as parse_day allows them.
  if (text.find('/') == std::string::npos && std::count(text.begin(), text.end(), '-') == 2)
    std::replace(text.begin(), text.end(), '-', '/');
  return parse_day(text, day);
}

// Shared by --from and --to, with `name` used only for the message. `has` is set only once the day
// has parsed, so the flag tells whether `day` holds a given date.
Status take_from_or_to(const char* name, const std::string& value, bool& has, CalendarTime& day) {
  if (!parse_option_day(value, day)) {
    return option_error(std::string(name) + ": \"" + value +
                        "\" is not a date YYYY-MM-DD (or YYYY/MM/DD)");
  }
  has = true;
  return Status();
}

// The order here is the order of the options in the help and usage texts. The handlers capture
// nothing, which lets them convert to the plain function pointer `take`. A new option that belongs
// only to ensembles must also be named in is_ensemble_option.
constexpr OptionSpec kOptions[] = {
    {"--warmup", "N", "leave the first N output steps out of the scoring",
     [](const std::string& value, ReportOptions& o) {
       if (parse_count(value, o.warmup)) return Status();
       return option_error("--warmup: \"" + value + "\" is not a whole number of steps");
     }},
    {"--from", "YYYY-MM-DD", "score the steps from this day on (YYYY/MM/DD too)",
     [](const std::string& value, ReportOptions& o) {
       return take_from_or_to("--from", value, o.has_from, o.from);
     }},
    {"--to", "YYYY-MM-DD", "score the steps up to and including this day",
     [](const std::string& value, ReportOptions& o) {
       return take_from_or_to("--to", value, o.has_to, o.to);
     }},
    {"--water-year-start", "MONTH",
     "water years begin on the 1st of MONTH, 1 to 12 (default 1; 10 is October)",
     [](const std::string& value, ReportOptions& o) {
       // Parsed into a local first, so that an out-of-range month never reaches the options.
       std::size_t month = 0;
       if (parse_count(value, month) && month >= 1 && month <= 12) {
         o.water_year_start = static_cast<int>(month);
         return Status();
       }
       return option_error("--water-year-start: \"" + value + "\" is not a month 1 to 12");
     }},
    {"-o", "FILE", "write the page to FILE instead of report.html (ensemble.html)",
     [](const std::string& value, ReportOptions& o) {
       if (value.empty()) return option_error("-o needs a file name");
       if (!ends_in_html(value))
         return option_error("-o: \"" + value + "\" does not end in .html: the page is HTML");
       o.page = value;
       o.page_given = true;
       return Status();
     }},
    {"--ensemble", "", "score the run directories DIR... together",
     [](const std::string&, ReportOptions& o) {
       o.ensemble = true;
       return Status();
     }},
    {"--objective", "NAME",
     "a metric judging the runs (default kge; again for more, the first ranks)",
     [](const std::string& value, ReportOptions& o) {
       for (const FitMetric& metric : kFitMetrics) {
         if (metric.name != value) continue;
         // The option is repeatable, so the parser's own check for a second use does not apply;
         // this one refuses the same metric twice. The order of the list is kept, because the
         // first metric ranks the runs.
         if (std::find(o.objectives.begin(), o.objectives.end(), value) != o.objectives.end())
           return option_error("--objective: \"" + value + "\" is given twice");
         o.objectives.push_back(value);
         return Status();
       }
       std::string names;
       for (const FitMetric& metric : kFitMetrics)
         names.append(names.empty() ? "" : ", ").append(metric.name);
       return option_error("--objective: \"" + value + "\" is not a metric; the metrics are " +
                           names);
     },
     true},
    {"--behavioural", "THRESHOLD", "runs whose objective is as good as THRESHOLD are behavioural",
     [](const std::string& value, ReportOptions& o) {
       const char* end = value.data() + value.size();
       // The scan has to end exactly at the end of the value, so that a number followed by other
       // text, such as 0.5x, is refused. The test for an empty value comes first, and infinities
       // and NaN are turned away last.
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
    {"--crs", "CRS", "the coordinate system of --gpkg and --netcdf: EPSG:N, WKT or PROJ string",
     [](const std::string& value, ReportOptions& o) {
       // GDAL, which knows coordinate systems, checks the value once the writer is loaded.
       if (value.find_first_not_of(" \t\r\n") == std::string::npos)
         return option_error("--crs needs a coordinate system");
       o.crs = value;
       return Status();
     }},
    {"--netcdf", "FILE", "also write the whole run as a NetCDF-4 file (CF and UGRID)",
     [](const std::string& value, ReportOptions& o) {
       if (value.empty()) return option_error("--netcdf needs a file name");
       o.netcdf = value;
       return Status();
     }},
    {"--obs", "FILE", "score the outlet against the dated observations of FILE, not obs",
     [](const std::string& value, ReportOptions& o) {
       if (value.empty()) return option_error("--obs needs a file name");
       o.obs = value;
       return Status();
     }},
    {"--obs-column", "NAME|N", "the column of the observed values (default: after the date)",
     [](const std::string& value, ReportOptions& o) {
       if (value.empty()) return option_error("--obs-column needs a heading or a field number");
       o.obs_column = value;
       return Status();
     }},
    {"--obs-unit", "UNIT", "the observations' unit: m3/day (default), m3/s, l/s, mm/day, ...",
     [](const std::string& value, ReportOptions& o) {
       if (find_discharge_unit(value) == nullptr) {
         return option_error("--obs-unit: \"" + value + "\" is not a unit; the units are " +
                             discharge_unit_names());
       }
       o.obs_unit = value;
       return Status();
     }},
    {"--missing", "VALUE", "the value that means no reading in --obs and --gauge files",
     [](const std::string& value, ReportOptions& o) {
       const char* end = value.data() + value.size();
       if (value.empty() || scan_real(value.data(), end, o.missing) != end ||
           !std::isfinite(o.missing)) {
         return option_error("--missing: \"" + value + "\" is not a finite number");
       }
       o.has_missing = true;
       return Status();
     }},
    {"--gauge", "SEGMENT=FILE", "also score river segment SEGMENT against FILE (repeatable)",
     [](const std::string& value, ReportOptions& o) {
       const std::size_t equals = value.find('=');
       GaugeOption gauge;
       // The value is split at its first '=', so a file name may contain more of them: 12=a=b.txt
       // gives segment 12 and file a=b.txt. The tests run from left to right: a missing '=' is
       // caught before substr uses its position, and the last one refuses an empty file name.
       if (equals == std::string::npos || !parse_count(value.substr(0, equals), gauge.segment) ||
           gauge.segment == 0 || equals + 1 == value.size()) {
         return option_error("--gauge: \"" + value +
                             "\" is not SEGMENT=FILE with a river segment from 1");
       }
       gauge.file = value.substr(equals + 1);
       // Different segments may each have a gauge, but one segment may not have two, even with
       // different files.
       for (const GaugeOption& other : o.gauges) {
         if (other.segment == gauge.segment) {
           return option_error("--gauge: segment " + std::to_string(gauge.segment) +
                               " is given twice");
         }
       }
       o.gauges.push_back(gauge);
       return Status();
     },
     true},
    {"--score-at", "PERIOD", "score means over each day, month or year instead of each step",
     [](const std::string& value, ReportOptions& o) {
       if (find_score_period(value, o.score_at)) return Status();
       return option_error("--score-at: \"" + value + "\" is not day, month or year");
     }},
    {"--runs", "FILE", "also score the run directories FILE lists, one a line, in its folder",
     [](const std::string& value, ReportOptions& o) {
       if (value.empty()) return option_error("--runs needs a file name");
       o.runs_file = value;
       return Status();
     }},
    {"--parameters", "FILE", "each run's parameters from the table FILE (default calib.txt)",
     [](const std::string& value, ReportOptions& o) {
       if (value.empty()) return option_error("--parameters needs a file name");
       o.parameters = value;
       return Status();
     }},
    {"--wait", "SECONDS", "wait this long for a run directory that basinpost rewrites (10)",
     [](const std::string& value, ReportOptions& o) {
       const char* end = value.data() + value.size();
       double seconds = 0.0;
       // Written as a negated range, so that NaN, which fails every comparison, is refused along
       // with values outside 0 to 86400.
       if (value.empty() || scan_real(value.data(), end, seconds) != end ||
           !(seconds >= 0.0 && seconds <= 86400.0)) {
         return option_error("--wait: \"" + value +
                             "\" is not a number of seconds from 0 to 86400");
       }
       o.wait_seconds = seconds;
       return Status();
     }},
    {"--help", "", "print this help and exit",
     [](const std::string&, ReportOptions& o) {
       // Only sets a flag: the parse goes on, so a later argument that is wrong still makes it
       // fail.
       o.help = true;
       return Status();
     }},
    {"--version", "", "print the version and exit",
     [](const std::string&, ReportOptions& o) {
       o.version = true;
       return Status();
     }},
};

// The options that only an ensemble takes.
bool is_ensemble_option(std::string_view name) {
  // Used twice: to place an option in the right usage line, and to refuse it in a run without
  // --ensemble. The names must match the table's exactly.
  return name == "--objective" || name == "--behavioural" || name == "--runs" ||
         name == "--parameters";
}

// "-h" is the short form of "--help".
const OptionSpec* find_option(std::string_view name) {
  // Mapping the short form first means both spellings give the same table entry, so the record of
  // seen options treats them as one.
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
      const bool ensemble_only = is_ensemble_option(option.name);
      // Flags are left out of both usage lines; they appear only in the list of options further
      // down.
      if (option.value.empty() || ensemble_only != ensemble) continue;
      line.append(" [").append(option.name).append(" ").append(option.value).append("]");
    }
    return line;
  };
  std::string text = "usage: basinpost-report" + usage_of(false) + " [DIR]\n";
  text += "       basinpost-report --ensemble" + usage_of(true) + " [options] DIR...\n";
  text +=
      "\n"
      "Run after basinpost, in the model directory DIR (default: the current directory).\n"
      "Reads discharge.txt, storage.txt, et.txt, recharge.txt, flowseparation.txt, budget.txt\n"
      "and, when it is there, obs; writes the report page (report.html), metrics.csv and\n"
      "water-years.csv in DIR and prints the fit of the simulated discharge. Relative names\n"
      "given to -o and --gpkg are taken in DIR.\n"
      "\n"
      "With --ensemble, reads discharge.txt, obs and calib.txt of every run directory DIR that\n"
      "basinpost has processed, scores each run, and writes the ensemble page (ensemble.html)\n"
      "with its tables beside it: ensemble.csv, ensemble-band.csv, ensemble-parameters.csv,\n"
      "ensemble-correlations.csv and ensemble-summary.csv (-o e3.html: e3.csv, e3-band.csv, ...).\n"
      "\n";
  for (const OptionSpec& option : kOptions) {
    std::string form(option.name);
    if (option.name == "--help") form = "-h, --help";
    if (!option.value.empty()) form.append(" ").append(option.value);
    // Room for one line of help; snprintf cuts a longer one at 159 characters, which would also
    // drop its line break.
    char line[160];
    // The precision passes the length of the string_view, which carries no promise of a
    // terminating zero. The name column is padded to 23 characters, and a longer form pushes its
    // help text to the right.
    std::snprintf(line, sizeof line, "  %-23s %.*s\n", form.c_str(),
                  static_cast<int>(option.help.size()), option.help.data());
    text += line;
  }
  text +=
      "\nExit status: 0 when the page, metrics.csv and water-years.csv (the ensemble's page and\n"
      "tables) were written, 1 after an error; with --ensemble also when no run could be scored.\n";
  return text;
}

Status parse_report_options(const std::vector<std::string>& args, ReportOptions& options) {
  // Whatever the caller had in `options` is dropped first. After a failure it may hold the values
  // taken so far, so it is to be used only when the status is ok.
  options = ReportOptions{};
  // Pointers into kOptions, in the order given. The checks below compare these pointers with what
  // find_option returns, so they can tell that an option was given even when its value equals the
  // default.
  std::vector<const OptionSpec*> seen;
  std::vector<std::string> operands;  // the arguments that are not options
  bool options_ended = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    std::string name = args[i];
    // A lone "-" and an empty argument count as operands, as does everything after "--", so a
    // directory whose name begins with a hyphen can still be given.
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
    // Only long names are split, at the first '=': --gauge=3=f.txt gives the value 3=f.txt. A
    // short form such as -o=p.html is looked up whole and is unknown.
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
      // The next argument is taken whatever it looks like, so that --missing -999 works; it also
      // means that an option name placed there is read as the value.
      value = args[++i];
    }
    // The handler runs before the check for repeats, so a bad second value is reported as bad
    // rather than as given twice.
    if (Status s = option->take(value, options); !s.ok()) return s;
    // Flags may be repeated, since setting one again changes nothing.
    if (std::find(seen.begin(), seen.end(), option) != seen.end() && !option->value.empty() &&
        !option->repeatable) {
      return option_error(name + " is given twice");
    }
    seen.push_back(option);
  }
  if (options.ensemble) {
    // Directories may come from the command line, from the --runs file or from both, but not from
    // neither.
    if (operands.empty() && options.runs_file.empty())
      return option_error("--ensemble needs at least one run directory (or --runs FILE)");
    options.runs = std::move(operands);
    // These are looked up in `seen` rather than in the options, so even a value equal to the
    // default is refused with --ensemble.
    for (const char* name :
         {"--obs", "--obs-column", "--obs-unit", "--missing", "--gauge", "--score-at"}) {
      if (std::find(seen.begin(), seen.end(), find_option(name)) != seen.end())
        return option_error(std::string(name) + " applies only without --ensemble");
    }
  } else if (operands.size() > 1) {
    return option_error("unexpected argument \"" + operands[1] + "\" after the model directory \"" +
                        operands[0] + "\"");
  } else {
    if (!operands.empty()) {
      // An operand given as an empty string is an error, unlike no operand at all, which leaves
      // the default directory in place.
      if (operands.front().empty()) return option_error("the model directory needs a name");
      options.directory = operands.front();
    }
    // The first ensemble option in command line order is the one named in the message.
    for (const OptionSpec* option : seen) {
      if (is_ensemble_option(option->name))
        return option_error(std::string(option->name) + " applies only with --ensemble");
    }
  }
  // These describe how dated files are read, so they need --obs or at least one --gauge.
  // --obs-unit is not in the list and may be given without either.
  for (const char* name : {"--obs-column", "--missing"}) {
    if (options.obs.empty() && options.gauges.empty() &&
        std::find(seen.begin(), seen.end(), find_option(name)) != seen.end())
      return option_error(std::string(name) + " applies only with --obs or --gauge");
  }
  if (!options.crs.empty() && options.gpkg.empty() && options.netcdf.empty())
    return option_error("--crs applies only with --gpkg or --netcdf");
  if (options.ensemble && !options.netcdf.empty())
    return option_error("--netcdf applies only to one run, not with --ensemble");
  // Compared as day counts, so months and years need no separate handling. Equal days pass and
  // give a window of one day.
  if (options.has_from && options.has_to &&
      days_from_civil(options.from.year, options.from.month, options.from.day) >
          days_from_civil(options.to.year, options.to.month, options.to.day)) {
    return option_error("--from " + day_text(options.from) + " lies after --to " +
                        day_text(options.to));
  }
  return Status();
}

// Expects options that parse_report_options has accepted, with from not after to. The day fields
// are filled only where the matching flag is set, so a reader of the window must look at has_from
// and has_to first.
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

// Describes the same limits in words. A warm-up of 1 with both dates gives "after a warm-up of 1
// step, from 2004/10/01 to 2005/09/30", and no limits at all give "all steps".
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
  // At least one of the two is empty here, so joining them gives the other without a stray comma.
  if (warm.empty() || range.empty()) return warm + range;
  return warm + ", " + range;
}

}  // namespace basinpost::report
