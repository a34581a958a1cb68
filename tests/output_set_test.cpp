// The output set on its own, as both programs use it: a set of named outputs in one directory,
// created as temporaries and committed together or abandoned, in a directory that one holder at
// a time may take.

#include "textio/output_set.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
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
                                     std::to_string(::getpid()) + "); run again when it has ended");
  }
  OutputDirectory after;
  EXPECT_TRUE(after.take(dir.path().string()).ok()) << "the lock outlived its holder";
  EXPECT_EQ(entries(dir).size(), 1u) << "a lock file was left behind";
}

}  // namespace
}  // namespace basinpost
