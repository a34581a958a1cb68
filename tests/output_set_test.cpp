// The output set on its own, as both programs use it: a set of named outputs in one or more
// directories, created as temporaries and committed together or abandoned, in directories that
// one holder at a time may take. Its calls go through a file system that records them and fails
// the one a test chooses, so that the order of the syncs and renames and what a failure at each
// of them leaves are seen.

#include "textio/output_set.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "run_helpers.hpp"

namespace basinpost {
namespace {

namespace fs = std::filesystem;
using basinpost_test::ModelDir;

std::vector<std::string> entries(const ModelDir& dir) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir.path()))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// The system's file system, with every call recorded and the chosen one failed instead of made.
// A call is recorded by the name of the output it concerns (the temporary of a created file
// stands for its output), prefixed by the label of the output's directory.
class FaultyFileSystem final : public FileSystem {
 public:
  enum class Kind { create, write, sync, close, rename, unlink, sync_directory };
  struct Call {
    Kind kind;
    std::string what;  // "a/budget.txt", or "a/" for a directory
    bool operator==(const Call&) const = default;
  };

  // Calls on the directory open as `dir_fd` are recorded as `label`.
  void label(int dir_fd, const std::string& label) { labels_[dir_fd] = label; }
  // The `nth` call (from 1) of `kind` fails with `error` and is not made.
  void fail(Kind kind, int nth, int error) {
    failing_ = kind;
    nth_ = nth;
    error_ = error;
  }
  const std::vector<Call>& calls() const { return calls_; }

  int create(int dir_fd, const std::string& name, unsigned mode, int& fd) override {
    if (int error = record(Kind::create, output_of(dir_fd, name))) return error;
    const int error = system_.create(dir_fd, name, mode, fd);
    if (error == 0) files_[fd] = output_of(dir_fd, name);
    return error;
  }
  int write(int fd, std::string_view text) override {
    if (int error = record(Kind::write, files_[fd])) return error;
    return system_.write(fd, text);
  }
  int sync(int fd) override {
    if (int error = record(Kind::sync, files_[fd])) return error;
    return system_.sync(fd);
  }
  int close(int fd) override {
    if (int error = record(Kind::close, files_[fd])) return error;
    return system_.close(fd);
  }
  int rename(int dir_fd, const std::string& from, const std::string& to) override {
    if (int error = record(Kind::rename, labels_[dir_fd] + to)) return error;
    return system_.rename(dir_fd, from, to);
  }
  int unlink(int dir_fd, const std::string& name) override {
    if (int error = record(Kind::unlink, output_of(dir_fd, name))) return error;
    return system_.unlink(dir_fd, name);
  }
  int sync_directory(int dir_fd) override {
    if (int error = record(Kind::sync_directory, labels_[dir_fd])) return error;
    return system_.sync_directory(dir_fd);
  }

 private:
  // "a/budget.txt" for a temporary ".basinpost-tmp.PID.TAG.budget.txt" in the directory "a/".
  std::string output_of(int dir_fd, const std::string& temporary) {
    std::string_view name = temporary;
    for (int dot = 0; dot < 3; ++dot)
      name.remove_prefix(name.find('.', 1) + (dot < 2 ? 0 : 1));
    return labels_[dir_fd] + std::string(name);
  }
  int record(Kind kind, const std::string& what) {
    calls_.push_back(Call{kind, what});
    if (kind != failing_) return 0;
    return --nth_ == 0 ? error_ : 0;
  }

  SystemFileSystem system_;
  std::map<int, std::string> labels_;
  std::map<int, std::string> files_;  // the output of each open temporary
  std::vector<Call> calls_;
  Kind failing_ = Kind::create;
  int nth_ = 0;
  int error_ = 0;
};

using Kind = FaultyFileSystem::Kind;

const char* kind_name(Kind kind) {
  constexpr const char* kNames[] = {"create", "write",  "sync",          "close",
                                    "rename", "unlink", "sync_directory"};
  return kNames[static_cast<int>(kind)];
}

std::ostream& operator<<(std::ostream& out, const FaultyFileSystem::Call& call) {
  return out << kind_name(call.kind) << " " << call.what;
}

// Two held directories, "a/" and "b/", with a previous file in each output's place.
struct TwoDirectories {
  explicit TwoDirectories(FaultyFileSystem& files) {
    EXPECT_TRUE(a.take(a_dir.path().string()).ok());
    EXPECT_TRUE(b.take(b_dir.path().string()).ok());
    files.label(a.fd(), "a/");
    files.label(b.fd(), "b/");
  }
  const ModelDir& dir_of(const std::string& label) const { return label == "a/" ? a_dir : b_dir; }
  const OutputDirectory& held(const std::string& label) const { return label == "a/" ? a : b; }

  ModelDir a_dir, b_dir;
  OutputDirectory a, b;
};

// An output of the sets below: its directory's label, its name, its new content.
struct Planned {
  std::string dir;
  std::string name;
  std::string content;
};

std::string previous_of(const Planned& output) {
  return "the previous " + output.name + "\n";
}

// The outputs of a run across two directories, the page last; the map is longer than a writer's
// buffer, so that it is written in several calls.
const std::vector<Planned>& planned_outputs() {
  static const std::vector<Planned> outputs = {
      {"b/", "map.gpkg", std::string(kWriterBuffer * 2 + 100, 'g')},
      {"a/", "metrics.csv", "metric,value\n"},
      {"a/", "budget.txt", "1\t2\t\n"},
  };
  return outputs;
}

// Creates the planned outputs in `dirs` through `files`, writes them and commits them.
Status write_planned(FaultyFileSystem& files, const TwoDirectories& dirs, InterruptWatch& watch,
                     const std::vector<Planned>& planned) {
  std::vector<OutputPlace> places;
  for (const Planned& output : planned) {
    dirs.dir_of(output.dir).write(output.name, previous_of(output));
    places.push_back(OutputPlace{&dirs.held(output.dir), output.name, ""});
  }
  OutputSet set(files);
  if (Status s = set.create(places, watch); !s.ok()) return s;
  for (std::size_t i = 0; i < planned.size(); ++i)
    set[i].put(planned[i].content);
  return set.commit();
}

// Every temporary is on the disk before the first rename; the outputs are renamed in their order;
// the last is renamed only once every directory holding another one has been synced, and its own
// directory is synced after it.
TEST(OutputSet, EverythingOnTheDiskBeforeTheRenamesTheLastOutputLast) {
  struct Case {
    std::string what;
    std::vector<Planned> outputs;
    std::vector<FaultyFileSystem::Call> order;  // the syncs and renames of the commit
  };
  const std::vector<Planned>& two = planned_outputs();
  const std::vector<Case> cases = {
      {"one directory",
       {two[1], two[2]},
       {{Kind::sync, "a/metrics.csv"},
        {Kind::sync, "a/budget.txt"},
        {Kind::rename, "a/metrics.csv"},
        {Kind::sync_directory, "a/"},
        {Kind::rename, "a/budget.txt"},
        {Kind::sync_directory, "a/"}}},
      {"two directories",
       two,
       {{Kind::sync, "b/map.gpkg"},
        {Kind::sync, "a/metrics.csv"},
        {Kind::sync, "a/budget.txt"},
        {Kind::rename, "b/map.gpkg"},
        {Kind::rename, "a/metrics.csv"},
        {Kind::sync_directory, "b/"},
        {Kind::sync_directory, "a/"},
        {Kind::rename, "a/budget.txt"},
        {Kind::sync_directory, "a/"}}},
      {"a single output",
       {two[2]},
       {{Kind::sync, "a/budget.txt"},
        {Kind::rename, "a/budget.txt"},
        {Kind::sync_directory, "a/"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FaultyFileSystem files;
    InterruptWatch watch;
    const TwoDirectories dirs(files);
    const Status committed = write_planned(files, dirs, watch, c.outputs);
    ASSERT_TRUE(committed.ok()) << committed.message();
    std::vector<FaultyFileSystem::Call> order;
    for (const FaultyFileSystem::Call& call : files.calls()) {
      if (call.kind == Kind::sync || call.kind == Kind::rename || call.kind == Kind::sync_directory)
        order.push_back(call);
    }
    EXPECT_EQ(order, c.order);
    for (const Planned& output : c.outputs)
      EXPECT_EQ(dirs.dir_of(output.dir).read(output.name), output.content) << output.name;
  }
}

// A failure at any call of a commit: the outputs renamed before it are new and every other one
// is as it was (so a failure before the first rename changes nothing, and the last output is new
// only when all are), no temporary is left in either directory, and the failure names the output
// or the directory and the reason.
TEST(OutputSet, AFailureAtAnyCallLeavesTheRenamedOnesNewAndTheRestAsTheyWere) {
  const std::vector<Planned>& planned = planned_outputs();
  std::vector<FaultyFileSystem::Call> clean;
  {
    FaultyFileSystem files;
    InterruptWatch watch;
    const TwoDirectories dirs(files);
    ASSERT_TRUE(write_planned(files, dirs, watch, planned).ok());
    clean = files.calls();
  }
  std::map<Kind, int> seen;
  int renames_before = 0;
  for (const FaultyFileSystem::Call& call : clean) {
    const int nth = ++seen[call.kind];
    if (call.kind == Kind::unlink) continue;  // a clean commit removes nothing
    SCOPED_TRACE(std::string(kind_name(call.kind)) + " " + std::to_string(nth) + " (" + call.what +
                 ") fails");
    FaultyFileSystem files;
    InterruptWatch watch;
    const TwoDirectories dirs(files);
    files.fail(call.kind, nth, EIO);
    const Status failed = write_planned(files, dirs, watch, planned);
    const std::string& text = failed.message();
    const std::string named =
        call.what.back() == '/' ? dirs.dir_of(call.what).path().string() : call.what.substr(2);
    EXPECT_TRUE(text.starts_with(named + ": ")) << text;
    EXPECT_TRUE(text.ends_with(std::strerror(EIO))) << text;
    for (std::size_t i = 0; i < planned.size(); ++i) {
      const Planned& output = planned[i];
      const bool renamed = static_cast<int>(i) < renames_before;
      EXPECT_EQ(dirs.dir_of(output.dir).read(output.name),
                renamed ? output.content : previous_of(output))
          << output.dir << output.name << (renamed ? " is not new" : " is not as it was");
    }
    for (const ModelDir* dir : {&dirs.a_dir, &dirs.b_dir}) {
      for (const std::string& name : entries(*dir))
        EXPECT_FALSE(name.starts_with(kTemporaryPrefix)) << name << " was left behind";
    }
    if (call.kind == Kind::rename) ++renames_before;
  }
  EXPECT_GT(seen[Kind::write], 2) << "the map was not written in several calls";
}

TEST(OutputSet, CommitsTogetherOrLeavesThePreviousFiles) {
  ModelDir dir;
  dir.write("page.html", "the previous page\n");
  InterruptWatch watch;
  OutputDirectory held;
  ASSERT_TRUE(held.take(dir.path().string()).ok());
  {
    OutputSet abandoned;
    ASSERT_TRUE(abandoned.create(held, {"page.html", "metrics.csv"}, watch).ok());
    abandoned[0].put("a page never committed\n");
    EXPECT_EQ(entries(dir).size(), 3u) << "two temporaries beside the previous page";
  }
  EXPECT_EQ(entries(dir), std::vector<std::string>({"page.html"}));
  EXPECT_EQ(dir.read("page.html"), "the previous page\n");

  OutputSet set;
  ASSERT_TRUE(set.create(held, {"page.html", "metrics.csv"}, watch).ok());
  set[0].put("the new page\n");
  set[1].put("metric,value\n");
  const Status committed = set.commit();
  EXPECT_TRUE(committed.ok()) << committed.message();
  EXPECT_EQ(entries(dir), std::vector<std::string>({"metrics.csv", "page.html"}));
  EXPECT_EQ(dir.read("page.html"), "the new page\n");
  EXPECT_EQ(dir.read("metrics.csv"), "metric,value\n");

  OutputSet elsewhere;
  const Status refused = elsewhere.create(held, {"sub/page.html"}, watch);
  EXPECT_EQ(refused.message(), "sub/page.html: not a file name in the output directory");
}

TEST(OutputDirectory, OneHolderAtATimeWhoRemovesTheLeftovers) {
  ModelDir dir;
  const std::string leftover = std::string(kTemporaryPrefix) + "1.0.budget.txt";
  dir.write(leftover, "left by a killed run\n");
  fs::create_directory(dir.path() / (std::string(kTemporaryPrefix) + "a-directory"));
  {
    OutputDirectory first;
    ASSERT_TRUE(first.take(dir.path().string()).ok());
    EXPECT_FALSE(dir.exists(leftover));
    EXPECT_EQ(entries(dir).size(), 1u) << "only regular files are removed";

    OutputDirectory second;
    const Status refused = second.take(dir.path().string());
    EXPECT_EQ(refused.message(), dir.path().string() + " is in use by another run (process " +
                                     std::to_string(::getpid()) +
                                     ", basinpost_tests); run again when it has ended");
  }
  OutputDirectory after;
  EXPECT_TRUE(after.take(dir.path().string()).ok()) << "the lock outlived its holder";
  EXPECT_EQ(entries(dir).size(), 1u) << "a lock file was left behind";
}

}  // namespace
}  // namespace basinpost
