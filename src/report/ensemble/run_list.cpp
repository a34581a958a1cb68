/*
 * Builds the list of run directories that an ensemble scores and drops those that occur twice.
 * list_runs settles where each entry is read; drop_repeated_runs takes such a list, compares the
 * entries through that path, and names them in its warnings by the text they were given as.
 */
#include "report/ensemble/run_list.hpp"

#include <sys/stat.h>

#include <filesystem>
#include <map>
#include <utility>

#include "report/inputs/report_inputs.hpp"
#include "report/outputs/report_output.hpp"
#include "textio/text_cursors.hpp"

namespace basinpost::report {

namespace fs = std::filesystem;

namespace {

bool is_blank(std::string_view line) {
  for (char c : line) {
    if (!is_space(c)) return false;
  }
  return true;
}

}  // namespace

Status list_runs(const ReportOptions& options, const std::string& base,
                 std::vector<RunEntry>& entries) {
  entries.clear();
  for (const std::string& dir : options.runs)
    entries.push_back(RunEntry{dir, in_dir(base, dir)});
  if (options.runs_file.empty()) return Status();

  const std::string list = in_dir(base, options.runs_file);
  const std::string name = "--runs " + options.runs_file;
  std::string text;
  if (Status s = read_text_file(list, name, text); !s.ok())
    return Status::failure("basinpost-report: " + s.message());
  // Empty for a list named without a folder; its entries are then kept as written.
  const fs::path folder = fs::path(list).parent_path();
  std::size_t listed = 0;
  LineCursor lines{text};
  for (std::string_view line; lines.next(line);) {
    if (is_blank(line)) continue;
    const std::string entry(line);
    const fs::path path(entry);
    // The line "run 1" of the list lists/a.txt gives dir "run 1" and path "lists/run 1".
    entries.push_back(
        RunEntry{entry, path.is_absolute() || folder.empty() ? entry : (folder / path).string()});
    ++listed;
  }
  // Only the list's own lines count, so operands do not make up for an empty list.
  if (listed == 0) return Status::failure("basinpost-report: " + name + ": lists no run directory");
  return Status();
}

void drop_repeated_runs(std::vector<RunEntry>& entries, std::vector<Warning>& warnings) {
  // Each directory by its identity, or by its path when it cannot be looked at.
  std::map<std::pair<dev_t, ino_t>, std::size_t> by_id;
  std::map<std::string, std::size_t> by_path;
  std::vector<RunEntry> kept;
  kept.reserve(entries.size());
  for (RunEntry& entry : entries) {
    struct stat info {};
    // The index the entry would get in kept. try_emplace stores it for a new key and otherwise
    // hands back the earlier one: for A, B, A the third entry has next 2 but first 0, and is
    // dropped.
    const std::size_t next = kept.size();
    std::size_t first = next;
    if (::stat(entry.path.c_str(), &info) == 0) {
      first = by_id.try_emplace({info.st_dev, info.st_ino}, next).first->second;
    } else {
      first = by_path.try_emplace(entry.path, next).first->second;
    }
    if (first != next) {
      warnings.push_back(Warning{"warning: run " + entry.dir + " is the directory of run " +
                                 kept[first].dir + " given again; it is scored once"});
      continue;
    }
    kept.push_back(std::move(entry));
  }
  entries = std::move(kept);
}

}  // namespace basinpost::report
