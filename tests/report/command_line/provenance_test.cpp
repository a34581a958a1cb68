// Where the pages come from: the command line as the footer shows it, the time it gives (the
// clock's, or SOURCE_DATE_EPOCH's), and the footers of both pages made by the program, which
// stay the same from run to run once the time is fixed, while the tables carry none of it.

#include "report/command_line/provenance.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "report/plots/svg_plot.hpp"
#include "report_fixture.hpp"

namespace basinpost::report {
namespace {

using report_test::ProgramResult;
using report_test::TempDir;

TEST(Provenance, TheCommandLineAsAShellTakesIt) {
  const struct {
    std::vector<std::string> args;
    const char* text;
  } cases[] = {
      {{}, "basinpost-report"},
      {{"--warmup", "30", "-o", "runs/r-1.html"}, "basinpost-report --warmup 30 -o runs/r-1.html"},
      {{"--from=2004-01-01", "run 7"}, "basinpost-report --from=2004-01-01 'run 7'"},
      {{"it's", ""}, "basinpost-report 'it'\\''s' ''"},
      {{"$HOME", "a;b", "*"}, "basinpost-report '$HOME' 'a;b' '*'"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(command_line_text(c.args), c.text);
}

TEST(Provenance, TheDateIsTheClocksOrSourceDateEpochs) {
  const std::time_t now = 1700000000;  // 2023-11-14 22:13:20 UTC
  const struct {
    const char* epoch;
    const char* date;  // nullptr: refused
  } cases[] = {
      {nullptr, "2023-11-14 22:13 UTC"},
      {"", "2023-11-14 22:13 UTC"},
      {"0", "1970-01-01 00:00 UTC"},
      {"951782400", "2000-02-29 00:00 UTC"},
      {"253402300799", "9999-12-31 23:59 UTC"},
      {"253402300800", nullptr},
      {"-1", nullptr},
      {"1e9", nullptr},
      {" 1", nullptr},
      {"yesterday", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.epoch == nullptr ? "unset" : c.epoch);
    std::string date = "untouched";
    const Status status = page_date(c.epoch, now, date);
    if (c.date != nullptr) {
      ASSERT_TRUE(status.ok()) << status.message();
      EXPECT_EQ(date, c.date);
    } else {
      EXPECT_FALSE(status.ok());
      EXPECT_EQ(status.message(), "basinpost-report: SOURCE_DATE_EPOCH: \"" + std::string(c.epoch) +
                                      "\" is not a whole number of seconds since 1970-01-01 "
                                      "00:00 UTC");
      EXPECT_EQ(date, "untouched");
    }
  }
}

ProgramResult run_at(const std::filesystem::path& dir, const std::vector<std::string>& args,
                     const char* epoch) {
  return basinpost_test::run_program(BASINPOST_REPORT_BINARY, args, dir, "", [epoch] {
    if (epoch == nullptr) {
      ::unsetenv("SOURCE_DATE_EPOCH");
    } else {
      ::setenv("SOURCE_DATE_EPOCH", epoch, 1);
    }
  });
}

// The footer's line of where the page comes from.
std::string origin_of(const std::string& page) {
  const std::size_t at = page.find("<div class=\"origin\">");
  if (at == std::string::npos) return "";
  return page.substr(at, page.find("</div>", at) + 6 - at);
}

TEST(Provenance, BothPagesSayWhereTheyComeFromAndTheTablesDoNot) {
  const std::string version =
      report_test::run_program(BASINPOST_REPORT_BINARY, {"--version"}, ".").out;
  ASSERT_EQ(version.rfind("basinpost-report ", 0), 0u);
  const std::string built = version.substr(17, version.size() - 18);

  TempDir dir;
  report_test::write_report_files(dir, {1, 2, 3, 4}, {1, 2, 3, 5});
  const std::vector<std::string> args = {"--warmup", "1", "-o", "r & d.html"};
  ASSERT_EQ(run_at(dir.path(), args, "86400").status, 0);
  const std::string page = dir.read("r & d.html");
  EXPECT_EQ(origin_of(page),
            "<div class=\"origin\">basinpost-report <span class=\"version\">" +
                escape_markup(built) + "</span>, 1970-01-02 00:00 UTC, model directory " +
                "<span class=\"directory\">" + escape_markup(dir.path().string()) +
                "</span>: <code class=\"command\">basinpost-report --warmup 1 -o 'r &amp; "
                "d.html'</code></div>");
  // The same page once more, later: only the clock could tell them apart.
  ASSERT_EQ(run_at(dir.path(), args, "86400").status, 0);
  EXPECT_EQ(dir.read("r & d.html"), page);
  ASSERT_EQ(run_at(dir.path(), args, nullptr).status, 0);
  EXPECT_EQ(origin_of(dir.read("r & d.html")).find("1970-01-02"), std::string::npos);
  EXPECT_EQ(dir.read("r & d-metrics.csv").rfind("metric,value,", 0), 0u);
  EXPECT_EQ(dir.read("r & d-metrics.csv").find(built), std::string::npos);

  // A time that is none refuses the report before it writes anything.
  TempDir other;
  report_test::write_report_files(other, {1, 2, 3}, {1, 2, 3});
  const auto before = other.files();
  const ProgramResult bad = run_at(other.path(), {}, "tomorrow");
  EXPECT_EQ(bad.status, 1);
  EXPECT_EQ(bad.err,
            "basinpost-report: SOURCE_DATE_EPOCH: \"tomorrow\" is not a whole number of seconds "
            "since 1970-01-01 00:00 UTC\n");
  EXPECT_EQ(other.files(), before);

  // The ensemble page names the directory it was made in; a long command line is folded.
  TempDir ensemble;
  ASSERT_TRUE(report_test::copy_ensemble(ensemble));
  std::vector<std::string> ensemble_args = {"--ensemble"};
  for (const std::string& run : report_test::ensemble_run_names())
    ensemble_args.push_back(run + "/./././././././././././././");
  const ProgramResult scored = run_at(ensemble.path(), ensemble_args, "0");
  ASSERT_EQ(scored.status, 0) << scored.err;
  const std::string origin = origin_of(ensemble.read("ensemble.html"));
  EXPECT_NE(origin.find(", 1970-01-01 00:00 UTC, working directory <span class=\"directory\">" +
                        escape_markup(ensemble.path().string()) + "</span>: <details>"),
            std::string::npos)
      << origin;
  EXPECT_NE(origin.find("<code class=\"command\">basinpost-report --ensemble run001/"),
            std::string::npos)
      << origin;
  EXPECT_EQ(ensemble.read("ensemble.csv").find(built), std::string::npos);
}

}  // namespace
}  // namespace basinpost::report
