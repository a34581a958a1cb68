/*
 * Loads one model run into a Catchment and derives stream orders and time-mean discharges from it.
 * read_catchment reads the mesh first, because the river check needs its node count, then the
 * river network and outlet, and last the join table, so a broken table leaves the rest filled.
 * Mesh and table failures are returned, while river and outlet failures are kept in c.river and
 * c.outlet for the caller to ask about. check_plan_coordinates works on the filled Catchment and
 * relies on the node range check made while the river was read.
 */
#include "report/inputs/catchment.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "geometry/mesh_reader.hpp"
#include "model/model_files.hpp"
#include "report/inputs/report_inputs.hpp"
#include "textio/input_file.hpp"
#include "textio/number_scanner.hpp"
#include "textio/text_cursors.hpp"
#include "textio/text_reader.hpp"

namespace basinpost::report {

namespace fs = std::filesystem;

namespace {

// Opens the input `name` in `dir` for reading; messages name it by `name`.
Status open_in(const std::string& dir, const std::string& name, TextReader& reader) {
  int fd = -1;
  // On failure `reader` stays as the caller passed it.
  if (Status s = open_regular_file(in_dir(dir, name), fd, name); !s.ok()) return s;
  reader = TextReader(fd, kReaderChunk);
  return Status();
}

// Checks that every segment runs between two nodes of the mesh.
Status check_segment_nodes(const Catchment& c) {
  // Node numbers are 1-based, so 1 and NumNode are both valid. check_node later subtracts 1 and
  // indexes without a range check of its own, so this check has to come first.
  for (std::size_t k = 0; k < c.DS.Riv.size(); ++k) {
    const river_segment_type& s = c.DS.Riv[k];
    for (const auto& [what, r] :
         {std::pair{"FromNode", s.FromNode}, std::pair{"ToNode", s.ToNode}}) {
      if (r < 1 || r > c.DS.NumNode) {
        return Status::failure(c.riv_name + ": segment " + std::to_string(k + 1) + ": " + what +
                               " " + std::to_string(r) + " is not a node of " + c.mesh_name +
                               " (1 to " + std::to_string(c.DS.NumNode) + ")");
      }
    }
  }
  return Status();
}

// The river network, and the outlet segment that basinpost reports.
void read_river(const std::string& dir, Catchment& c) {
  TextReader riv_file;
  // Each step runs only while the one before left c.river ok, so c.river keeps the first failure.
  c.river = open_in(dir, c.riv_name, riv_file);
  if (c.river.ok()) c.river = read_river_network(riv_file, c.riv_name, c.DS, c.outlets);
  if (c.river.ok()) c.river = check_segment_nodes(c);
  if (!c.river.ok()) {
    // Segments may already have been read when the node check fails; they are dropped so that no
    // later step works on a network that does not fit the mesh.
    c.DS.Riv.clear();
    c.DS.NumRiv = 0;
    c.outlet = Status::failure("no river network");
    return;
  }
  const std::string outlet_name = model_file_name(c.project, ModelFile::outlet_choice);
  int fd = -1;
  bool present = false;
  // A missing outlet file is not an error here: `present` stays false and read_outlet_choice gets
  // a null reader.
  c.outlet = open_regular_file(in_dir(dir, outlet_name), fd, "", &present);
  if (!c.outlet.ok()) return;
  TextReader outlet_file;
  if (present) outlet_file = TextReader(fd, kSmallFileChunk);
  std::int32_t nooutlet = -1;
  c.outlet = read_outlet_choice(present ? &outlet_file : nullptr, outlet_name, c.riv_name, c.DS,
                                c.outlets, nooutlet, c.chosen);
  // Set without looking at c.outlet, so it says something about `chosen` only when c.outlet is ok.
  c.chosen_by_file = nooutlet != -1;
}

}  // namespace

Status find_project(const std::string& dir, const std::string& given, std::string& project) {
  if (!given.empty()) {
    // Taken as given, without looking for its mesh file; a wrong name shows up when the mesh is
    // opened.
    project = given;
    return Status();
  }
  const std::string_view mesh_suffix = model_file(ModelFile::mesh).name;
  std::vector<std::string> stems;
  std::error_code error;
  for (fs::directory_iterator it(dir, error), end; !error && it != end; it.increment(error)) {
    const fs::path name = it->path().filename();
    // A separate error code, so that an entry whose kind cannot be told is passed over instead of
    // ending the listing.
    std::error_code kind_error;
    // The extension includes its dot: "sh.mesh" splits into the stem "sh" and ".mesh".
    if (name.extension() == mesh_suffix && !name.stem().empty() && it->is_regular_file(kind_error))
      stems.push_back(name.stem().string());
  }
  // Tested before the empty list, or a directory that cannot be listed would be reported as one
  // without a mesh.
  if (error)
    return system_failure(dir == "." ? "the model directory" : dir, "cannot list", error.value());
  // Directory order is unspecified; sorting keeps the names in the message below the same from run
  // to run.
  std::sort(stems.begin(), stems.end());
  if (stems.empty()) return Status::failure("the model directory holds no *.mesh file");
  if (stems.size() > 1) {
    std::string names;
    for (std::size_t i = 0; i < stems.size() && i < 3; ++i)
      names.append(i > 0 ? ", " : "").append(stems[i]).append(mesh_suffix);
    if (stems.size() > 3) names += ", ...";
    return Status::failure("the model directory holds " + std::to_string(stems.size()) +
                           " mesh files (" + names + "); give --project NAME");
  }
  project = stems.front();
  return Status();
}

std::vector<std::string> catchment_input_paths(const std::string& dir, const std::string& project) {
  // Built from the same name functions that the reading code uses; a file added there must be
  // added here too. The outlet file is listed even if it does not exist.
  return {in_dir(dir, model_file_name(project, ModelFile::mesh)),
          in_dir(dir, model_file_name(project, ModelFile::river_network)),
          in_dir(dir, model_file_name(project, ModelFile::outlet_choice)),
          in_dir(dir, std::string(output_name(RunOutput::join_table)))};
}

Status parse_join_table(std::string_view text, const std::string& name, JoinTableValues& table) {
  // Filled while parsing, so after a failure the columns may differ in length and must not be
  // used.
  table = JoinTableValues{};
  const std::string header = join_table_header();
  LineCursor lines{text};
  std::string_view line;
  // The whole line must match, which is what lets the fields below be assigned to columns by
  // position alone.
  if (!lines.next(line) || line != header)
    return Status::failure(at_line(name, 1) + "expected the header line " + header);
  while (lines.next(line)) {
    FieldCursor fields{line};
    std::string_view value_text;
    while (fields.next(value_text)) {
      const std::size_t field = fields.number - 1;  // the column, from 0
      // Surplus fields are counted but not stored; the count check after the loop rejects the row.
      if (field < kJoinColumns.size()) {
        double value = 0.0;
        if (!field_real(value_text, value)) {
          return Status::failure(at_line(name, lines.number) + "field " +
                                 std::to_string(fields.number) + ": " + quoted(value_text) +
                                 " is not a number");
        }
        // table.rows still counts only the finished rows: in the third row it is 2, so the element
        // number must be 3. Gaps, repeats and swapped rows all fail here.
        if (kJoinColumns[field].value == JoinValue::element_number &&
            value != static_cast<double>(table.rows + 1)) {
          return Status::failure(at_line(name, lines.number) + "element " + quoted(value_text) +
                                 " where element " + std::to_string(table.rows + 1) + " belongs");
        }
        // Written as a negated condition so that NaN, for which every comparison is false, is
        // rejected too. 3 passes; 2.5 fails because its floor is 2.
        if (kJoinColumns[field].value == JoinValue::wet_count &&
            !(value >= 0.0 && value <= kMaxWetCount && value == std::floor(value))) {
          return Status::failure(at_line(name, lines.number) + "field " +
                                 std::to_string(fields.number) + ": " + quoted(value_text) +
                                 " is not a count of steps");
        }
        table.columns[field].push_back(value);
      }
    }
    if (fields.number != kJoinColumns.size()) {
      return Status::failure(at_line(name, lines.number) + "expected " +
                             std::to_string(kJoinColumns.size()) +
                             " comma-separated fields, found " + std::to_string(fields.number));
    }
    ++table.rows;
  }
  return Status();
}

Status read_catchment(const std::string& dir, const std::string& project, Catchment& c) {
  c = Catchment{};
  c.project = project;
  c.mesh_name = model_file_name(project, ModelFile::mesh);
  c.riv_name = model_file_name(project, ModelFile::river_network);
  {
    TextReader mesh_file;
    if (Status s = open_in(dir, c.mesh_name, mesh_file); !s.ok()) return s;
    if (Status s = read_mesh(mesh_file, c.mesh_name, c.DS); !s.ok()) return s;
  }
  c.totalarea = compute_element_geometry(c.DS);
  c.has_mesh = true;
  read_river(dir, c);
  if (c.river.ok()) c.stream_order = stream_orders(c.DS);

  const std::string table_name(output_name(RunOutput::join_table));
  std::string text;
  if (Status s = read_text_file(in_dir(dir, table_name), table_name, text); !s.ok()) return s;
  if (Status s = parse_join_table(text, table_name, c.table); !s.ok()) return s;
  // The parser has already made sure that the rows are numbered 1, 2, ... without gaps, so equal
  // counts are enough to match each row to its element.
  if (c.table.rows != c.DS.Ele.size()) {
    return Status::failure(table_name + ": holds " + std::to_string(c.table.rows) +
                           " element rows, but " + c.mesh_name + " has " +
                           std::to_string(c.DS.Ele.size()) +
                           " elements: they are not from one run");
  }
  return Status();
}

std::vector<std::int32_t> stream_orders(const Model_Data& DS) {
  const std::size_t count = DS.Riv.size();
  // The segment each one drains into, or `count` for none.
  std::vector<std::size_t> below(count, count);
  std::vector<std::size_t> inflows(count, 0);
  for (std::size_t k = 0; k < count; ++k) {
    const std::int32_t down = DS.Riv[k].down;
    if (down < 1 || static_cast<std::size_t>(down) > count) continue;
    const auto d = static_cast<std::size_t>(down - 1);
    // A segment that names itself counts as draining out; otherwise its inflow count could never
    // reach zero.
    if (d == k) continue;
    below[k] = d;
    ++inflows[d];
  }
  // Segments are settled from the sources down: a segment's order is known once every segment
  // draining into it is settled. The highest order among those and how many carry it decide it.
  std::vector<std::int32_t> order(count, 0);
  std::vector<std::int32_t> highest(count, 0);
  std::vector<std::size_t> carrying(count, 0);
  std::vector<std::size_t> ready;
  for (std::size_t k = 0; k < count; ++k) {
    if (inflows[k] == 0) ready.push_back(k);
  }
  // Segments on a loop wait for each other, never become ready and keep order 0. Each segment
  // enters the list at most once, so the loop ends.
  while (!ready.empty()) {
    const std::size_t k = ready.back();
    ready.pop_back();
    // Zero means nothing drained in, hence order 1. Two inflows of order 1 give 2; inflows of
    // orders 2 and 1 give 2, as only one carries the highest.
    order[k] = highest[k] == 0 ? 1 : highest[k] + (carrying[k] >= 2 ? 1 : 0);
    const std::size_t d = below[k];
    if (d == count) continue;
    // A higher order restarts the count, an equal one adds to it and a lower one changes nothing,
    // so the order of arrival does not matter: 1, 1, 2 and 2, 1, 1 both end as highest 2, carried
    // once.
    if (order[k] > highest[d]) {
      highest[d] = order[k];
      carrying[d] = 1;
    } else if (order[k] == highest[d]) {
      ++carrying[d];
    }
    // Counted down only after the tally above, so `d` becomes ready with all its inflows included.
    if (--inflows[d] == 0) ready.push_back(d);
  }
  return order;
}

namespace {

std::string point_text(const nodes_type& n) {
  char text[80];
  std::snprintf(text, sizeof text, "(%g, %g)", n.x, n.y);
  return text;
}

// Fails when node `r` (1-based, a node of the mesh) does not lie at finite coordinates.
Status check_node(const Catchment& c, const std::string& where, std::int32_t r) {
  const nodes_type& n = c.DS.Node[static_cast<std::size_t>(r - 1)];
  if (std::isfinite(n.x) && std::isfinite(n.y)) return Status();
  return Status::failure(where + ": node " + std::to_string(r) + " lies at " + point_text(n) +
                         ", which is no finite plan coordinate");
}

}  // namespace

Status check_plan_coordinates(const Catchment& c) {
  for (std::size_t k = 0; k < c.DS.Ele.size(); ++k) {
    for (std::int32_t r : c.DS.Ele[k].node) {
      if (Status s = check_node(c, c.mesh_name + ": element " + std::to_string(k + 1), r); !s.ok())
        return s;
    }
  }
  // Without a usable network only the mesh has to be drawable; the reason stays in c.river.
  if (!c.river.ok()) return Status();
  for (std::size_t k = 0; k < c.DS.Riv.size(); ++k) {
    const std::string where = c.riv_name + ": segment " + std::to_string(k + 1);
    if (Status s = check_node(c, where, c.DS.Riv[k].FromNode); !s.ok()) return s;
    if (Status s = check_node(c, where, c.DS.Riv[k].ToNode); !s.ok()) return s;
  }
  return Status();
}

Status read_discharge_means(const std::string& path, const std::string& name, std::size_t segments,
                            std::size_t steps, std::vector<double>& means) {
  // On failure this holds zeros or partial sums, not means.
  means.assign(segments, 0.0);
  int fd = -1;
  if (Status s = open_regular_file(path, fd, name); !s.ok()) return s;
  TextReader river_file(fd, kReaderChunk);
  std::vector<double> record(segments);
  for (std::size_t step = 0; step < steps; ++step) {
    Scan last = Scan::ok;
    const std::size_t read = river_file.read_reals(record.data(), segments, last);
    if (read < segments) {
      // `read` values arrived, so the first one lacking belongs to segment read + 1: with 3 of 5
      // read, the message names segment 4.
      return Status::failure(name + ": step " + std::to_string(step + 1) + ", segment " +
                             std::to_string(read + 1) + ": " + describe_scan(last, river_file));
    }
    for (std::size_t k = 0; k < segments; ++k)
      means[k] += record[k];
  }
  const double count = static_cast<double>(steps);
  for (double& mean : means)
    mean = steps == 0 ? NAN : mean / count;
  return Status();
}

}  // namespace basinpost::report
