#include "report/outputs/report_output.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <deque>
#include <filesystem>

namespace basinpost::report {

FileId file_id(const struct stat& info) {
  return FileId{info.st_dev, info.st_ino};
}

std::string absolute_text(const std::string& path) {
  std::error_code error;
  const std::filesystem::path full = std::filesystem::absolute(path, error);
  return error ? path : full.lexically_normal().string();
}

namespace fs = std::filesystem;

namespace {

constexpr const char* kProgram = "basinpost-report: ";

// The head of the pages that basinpost-report wrote before its pages carried the marker.
constexpr std::string_view kEarlierPageHead =
    "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n<title>Run report: ";

// The directory an output is written into, and its name there.
struct Place {
  std::string dir;   // "." for a bare name
  std::string name;  // a plain file name
};

Place place_of(const std::string& path) {
  const fs::path p(path);
  const std::string dir = p.parent_path().string();
  return Place{dir.empty() ? std::string(".") : dir, p.filename().string()};
}

Status refusal(const ReportOutput& output, const std::string& why) {
  return Status::failure(kProgram + output.label + ": not replaced: " + why);
}

// What a file that is not a regular one is, in words.
const char* kind_of(mode_t mode) {
  if (S_ISLNK(mode)) return "a symbolic link";
  if (S_ISDIR(mode)) return "a directory";
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISSOCK(mode)) return "a socket";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
  return "not a regular file";
}

// The first bytes of the regular file `path`, whose lstat gave `seen`; opened without following a
// link and without waiting (were it replaced by a FIFO meanwhile), and checked to be that file.
Status read_head(const ReportOutput& output, const struct stat& seen, std::string& head) {
  const int fd = ::open(output.path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    return refusal(output, "cannot read it to see what it is: " + system_reason(errno));
  }
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || !(file_id(info) == file_id(seen))) {
    ::close(fd);
    return refusal(output, "it changed while it was looked at");
  }
  head.assign(kRecogniseBytes, '\0');
  std::size_t got = 0;
  while (got < head.size()) {
    const ssize_t n = ::read(fd, head.data() + got, head.size() - got);
    if (n > 0) {
      got += static_cast<std::size_t>(n);
    } else if (n == 0) {
      break;
    } else if (errno != EINTR) {
      const int reason = errno;
      ::close(fd);
      return refusal(output, "cannot read it to see what it is: " + system_reason(reason));
    }
  }
  ::close(fd);
  head.resize(got);
  return Status();
}

// The identity of every input that exists, with its path for messages.
struct InputId {
  FileId id;
  std::string path;
};

std::vector<InputId> input_ids(const std::vector<std::string>& inputs) {
  std::vector<InputId> ids;
  for (const std::string& input : inputs) {
    struct stat info {};
    if (::stat(input.c_str(), &info) == 0) ids.push_back(InputId{file_id(info), input});
  }
  return ids;
}

Status check_one(const ReportOutput& output, const std::vector<InputId>& inputs, FileId& dir_id) {
  const Place place = place_of(output.path);
  if (place.name.empty() || place.name == "." || place.name == "..") {
    return Status::failure(kProgram + output.label + ": not a file name");
  }
  struct stat dir_info {};
  if (::stat(place.dir.c_str(), &dir_info) != 0) {
    return Status::failure(kProgram + output.label + ": cannot write into " + place.dir + ": " +
                           system_reason(errno));
  }
  if (!S_ISDIR(dir_info.st_mode)) {
    return Status::failure(kProgram + output.label + ": cannot write into " + place.dir +
                           ": it is not a directory");
  }
  dir_id = file_id(dir_info);

  struct stat seen {};
  if (::lstat(output.path.c_str(), &seen) != 0) {
    if (errno == ENOENT) return Status();
    return refusal(output, "cannot see what it is: " + system_reason(errno));
  }
  // An input, by whatever name: the link itself, or what a symbolic link leads to.
  struct stat followed {};
  const bool leads = ::stat(output.path.c_str(), &followed) == 0;
  for (const InputId& input : inputs) {
    if (input.id == file_id(seen) || (leads && input.id == file_id(followed))) {
      return refusal(output, "it is " + input.path + ", which the report reads");
    }
  }
  if (!S_ISREG(seen.st_mode)) {
    return refusal(output, std::string("it is ") + kind_of(seen.st_mode) + ", not " + output.kind);
  }
  if (seen.st_size == 0) return Status();
  std::string head;
  if (Status s = read_head(output, seen, head); !s.ok()) return s;
  if (head.empty() || output.ours(head)) return Status();
  return refusal(output, "it is not " + output.kind +
                             " that basinpost-report wrote (remove it, or choose another name)");
}

}  // namespace

bool is_report_page(std::string_view head) {
  return head.find(kPageMarker) != std::string_view::npos || head.starts_with(kEarlierPageHead);
}

bool is_metrics_table(std::string_view head) {
  return head.starts_with("metric,value,");
}

bool is_water_years_table(std::string_view head) {
  return head.starts_with("water_year,from,to,steps");
}

bool is_gauge_metrics_table(std::string_view head) {
  return head.starts_with("segment,metric,value,");
}

bool is_gauge_water_years_table(std::string_view head) {
  return head.starts_with("segment,water_year,from,to,steps");
}

namespace {

// The file `name` in the directory of the page `page`.
std::string beside(const fs::path& page, const std::string& name) {
  return page.has_parent_path() ? (page.parent_path() / name).string() : name;
}

// The table `name` (metrics.csv) that goes with the page `page`: `name` itself beside
// report.html, else the page's name without its extension, a hyphen and `name`.
std::string table_path_for(const std::string& page, const std::string& name) {
  if (fs::path(page).filename() == "report.html") return beside(page, name);
  return named_after_page(page, "-" + name);
}

}  // namespace

std::string named_after_page(const std::string& page, std::string_view suffix) {
  const fs::path p(page);
  std::string stem = p.stem().string();
  if (stem.empty()) stem = p.filename().string();
  return beside(p, stem.append(suffix));
}

std::string metrics_path_for(const std::string& page) {
  return table_path_for(page, "metrics.csv");
}

std::string water_years_path_for(const std::string& page) {
  return table_path_for(page, "water-years.csv");
}

std::string gauge_metrics_path_for(const std::string& page) {
  return table_path_for(page, "gauge-metrics.csv");
}

std::string gauge_water_years_path_for(const std::string& page) {
  return table_path_for(page, "gauge-water-years.csv");
}

Status check_report_outputs(const std::vector<const ReportOutput*>& outputs,
                            const std::vector<std::string>& inputs) {
  const std::vector<InputId> ids = input_ids(inputs);
  std::vector<FileId> dirs(outputs.size());
  // From the last, the page, so that a fault of its directory is said of the page.
  for (std::size_t i = outputs.size(); i-- > 0;) {
    if (Status s = check_one(*outputs[i], ids, dirs[i]); !s.ok()) return s;
    for (std::size_t j = i + 1; j < outputs.size(); ++j) {
      if (dirs[j] == dirs[i] &&
          place_of(outputs[j]->path).name == place_of(outputs[i]->path).name) {
        return Status::failure(kProgram + outputs[i]->label + " and " + outputs[j]->label +
                               " name the same file");
      }
    }
  }
  return Status();
}

Status write_report_outputs(const std::vector<const ReportOutput*>& outputs,
                            const std::vector<std::string>& inputs, InterruptWatch& watch,
                            OutputDirectory* held) {
  if (Status s = check_report_outputs(outputs, inputs); !s.ok()) return s;

  // The directories written into, each locked once, in the order of their first output.
  struct Group {
    FileId id;
    const OutputDirectory* dir = nullptr;
  };
  FileId held_id;
  struct stat held_info {};
  const bool holding = held != nullptr && ::fstat(held->fd(), &held_info) == 0;
  if (holding) held_id = file_id(held_info);
  std::deque<OutputDirectory> taken;
  std::vector<Group> groups;
  std::vector<OutputPlace> places;
  for (std::size_t i = 0; i < outputs.size(); ++i) {
    const Place place = place_of(outputs[i]->path);
    struct stat info {};
    if (::stat(place.dir.c_str(), &info) != 0) {
      return Status::failure(kProgram + outputs[i]->label + ": cannot write into " + place.dir +
                             ": " + system_reason(errno));
    }
    std::size_t g = 0;
    while (g < groups.size() && !(groups[g].id == file_id(info)))
      ++g;
    if (g == groups.size()) {
      Group group;
      group.id = file_id(info);
      if (holding && group.id == held_id) {
        if (Status s = held->take_to_write(); !s.ok()) return s;
        group.dir = held;
      } else {
        taken.emplace_back();
        if (Status s = taken.back().take(place.dir); !s.ok()) return s;
        group.dir = &taken.back();
      }
      groups.push_back(group);
    }
    places.push_back(OutputPlace{groups[g].dir, place.name, outputs[i]->path});
  }

  // One set over every directory: each output of each of them is written and synced before the
  // first is renamed, and they are renamed in their order, the page last.
  OutputSet set;
  if (Status s = set.create(places, watch); !s.ok()) return s;
  for (std::size_t i = 0; i < outputs.size(); ++i) {
    if (outputs[i]->write_file) {
      if (Status s = outputs[i]->write_file(set.temporary_path(i)); !s.ok()) return s;
    } else {
      set[i].put(outputs[i]->content);
    }
  }
  return set.commit();
}

}  // namespace basinpost::report
