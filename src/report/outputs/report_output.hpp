#pragma once

// Where the outputs of a report command go, and how they replace the previous ones: each is
// written to a temporary file beside its name and put in place only when every one of them has
// been written (the post-processor's own output set); the directories written into are locked
// for the command as a post-processing run locks its directory. An output never replaces a
// file that the command did not write itself (recognised by its first bytes), nor any of the
// command's inputs, compared by device and inode rather than by name; it never opens a FIFO or
// a device, so that none of them can hold it up.

#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "textio/interrupt_watch.hpp"
#include "textio/output_set.hpp"
#include "textio/status.hpp"

namespace basinpost::report {

// Where a file lies: its device and inode.
struct FileId {
  dev_t device = 0;
  ino_t inode = 0;
  bool operator==(const FileId&) const = default;
};

FileId file_id(const struct stat& info);

// `path` as an absolute path for the console, or as given when it has none.
std::string absolute_text(const std::string& path);

// Carried in the head of every report page, so that a later run knows the page for its own.
inline constexpr std::string_view kPageMarker =
    "<meta name=\"generator\" content=\"basinpost-report\">";

// How much of an existing file is read to recognise it.
inline constexpr std::size_t kRecogniseBytes = 4096;

// Whether a file that begins with `head` (its first kRecogniseBytes bytes, or fewer when it is
// shorter) is one that an output may replace.
using Recogniser = bool (*)(std::string_view head);

// A report page: it carries kPageMarker, or begins as the pages of earlier versions did.
bool is_report_page(std::string_view head);
// A metrics table: its header line begins with "metric,value,".
bool is_metrics_table(std::string_view head);
// A table of water years: its header line begins with "water_year,from,to,steps".
bool is_water_years_table(std::string_view head);

// The tables of the gauges: their header lines begin with "segment,metric,value," and
// "segment,water_year,from,to,steps".
bool is_gauge_metrics_table(std::string_view head);
bool is_gauge_water_years_table(std::string_view head);

// One output of a report command.
struct ReportOutput {
  std::string path;   // as given: relative to the working directory, or absolute
  std::string label;  // names it in messages ("-o spring.html", "spring-metrics.csv")
  std::string kind;   // what it is, for a refusal ("a report page")
  Recogniser ours;    // an existing file in its place is replaced only when empty or recognised
  std::string content;
  // When set, writes the output itself, to the path of its temporary, instead of `content`: for
  // outputs too large to be held in memory, made by a library that opens files by name.
  std::function<Status(const std::string& path)> write_file;
};

// A file named after the page `page`, in the page's directory: the page's name without its
// extension followed by `suffix` ("spring.html" and "-metrics.csv" give "spring-metrics.csv";
// "ensemble.html" and ".csv" give "ensemble.csv").
std::string named_after_page(const std::string& page, std::string_view suffix);

// The metrics table that goes with the page `page`, in the page's directory: metrics.csv beside
// a page named report.html, else the page's name without its extension followed by
// "-metrics.csv" ("spring.html" gives "spring-metrics.csv").
std::string metrics_path_for(const std::string& page);
// The table of water years that goes with the page `page`, named as metrics_path_for names the
// metrics: water-years.csv beside report.html, "spring-water-years.csv" beside "spring.html".
std::string water_years_path_for(const std::string& page);
// The gauges' tables that go with the page, named as metrics_path_for names the metrics:
// gauge-metrics.csv and gauge-water-years.csv beside report.html, "spring-gauge-metrics.csv"
// beside "spring.html".
std::string gauge_metrics_path_for(const std::string& page);
std::string gauge_water_years_path_for(const std::string& page);

// Checks that every output may be written where it is to go: its directory exists; nothing
// stands in its place, or an empty file, or a regular file that its recogniser knows; it is none
// of `inputs` (paths of the files the command reads; those that do not exist are skipped),
// compared by device and inode; and no two outputs are one file. The outputs are checked from the
// last to the first (the page, listed last, is named when its directory is missing). Fails with
// one line that names the output and why it is not replaced.
Status check_report_outputs(const std::vector<const ReportOutput*>& outputs,
                            const std::vector<std::string>& inputs);

// Writes the outputs as one set: checks them again as check_report_outputs does, locks each
// directory written into for this process alone (using `held`, the directory taken already, when
// it is one of them, and taking it for writing when it was taken to read; it may be null), writes
// every output to a temporary file beside its name (an output with `write_file` writes itself, in
// the order of the outputs, before the others are written), and puts them in place in their order
// once all of them, in every directory, are written and on the disk. List the page last: a new
// page then means that the other outputs are new too. On any failure the temporaries are removed
// and no previous output is changed (unless a rename itself failed after others had succeeded); a
// signal through `watch` removes them as well.
Status write_report_outputs(const std::vector<const ReportOutput*>& outputs,
                            const std::vector<std::string>& inputs, InterruptWatch& watch,
                            OutputDirectory* held);

}  // namespace basinpost::report
