// basinpost's command line: --help and --version, each given alone, are answered without the
// dialogue; every other command line leaves the run exactly as it is without arguments.

#include <algorithm>
#include <string>
#include <vector>

#include "model_fixtures.hpp"

namespace basinpost_test {
namespace {

RunResult run_with(const std::vector<std::string>& args, const Files& model, Files& after) {
  ModelDir dir;
  for (const auto& [name, content] : model)
    dir.write(name, content);
  RunResult result = run_program(BASINPOST_BINARY, args, dir.path(), "sh\n");
  after = dir.files();
  return result;
}

TEST(Arguments, HelpAndVersionAloneAreAnsweredWithoutTheDialogue) {
  const struct {
    const char* arg;
    const char* begins;
  } cases[] = {
      {"--help", "usage: basinpost\n"},
      {"--version", "basinpost "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arg);
    Files after;
    const RunResult run = run_with({c.arg}, base_model(), after);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.out.rfind(c.begins, 0), 0u) << run.out;
    EXPECT_EQ(run.out.find("Please Enter Input File ID"), std::string::npos) << run.out;
    EXPECT_EQ(after, base_model()) << "no file may be written";
  }
  // The version is one line: the program's name and the build's version.
  Files after;
  const std::string version = run_with({"--version"}, base_model(), after).out;
  EXPECT_EQ(std::count(version.begin(), version.end(), '\n'), 1) << version;
  EXPECT_GT(version.size(), std::string("basinpost \n").size()) << version;
  // The help names every output file.
  const std::string help = run_with({"--help"}, base_model(), after).out;
  for (const std::string& name : output_names())
    EXPECT_NE(help.find(name), std::string::npos) << name;
}

TEST(Arguments, EveryOtherCommandLineKeepsTheDialogue) {
  Files expected_files;
  const RunResult expected = run_with({}, base_model(), expected_files);
  ASSERT_EQ(expected.status, 0) << expected.err;
  ASSERT_EQ(expected.out, kBaseConsole);
  const std::vector<std::vector<std::string>> cases = {
      {"sh"},
      {"--help", "sh"},
      {"--version", "--help"},
      {"-h"},
      {"--version=1"},
      {"--HELP"},
      {"help"},
      {""},
  };
  for (const auto& args : cases) {
    SCOPED_TRACE(testing::PrintToString(args));
    Files after;
    const RunResult run = run_with(args, base_model(), after);
    EXPECT_EQ(run.status, expected.status);
    EXPECT_EQ(run.out, expected.out);
    EXPECT_EQ(run.err, expected.err);
    EXPECT_EQ(after, expected_files);
  }
}

}  // namespace
}  // namespace basinpost_test
