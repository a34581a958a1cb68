// A whole run over model output files that each span several read chunks, with one reading
// thread and with four. The values are chosen so that every expected output has a closed form:
// 512 equal elements (area 0.5, total 256), 256 daily steps, and values linear in the step with a
// per-element offset that cancels in the basin mean, all exact in binary, so that every mean,
// sum and time mean is exact and follows from the formulas below.

#include <cstdio>
#include <string>
#include <vector>

#include "model_fixtures.hpp"
#include "textio/text_reader.hpp"

namespace basinpost_test {
namespace {

constexpr int kElements = 512;
constexpr int kSegments = 384;
constexpr int kSteps = 256;
constexpr int kOutletEvery = 48;  // segments 48, 96, ..., 384 are the outlets
constexpr int kOutlets = kSegments / kOutletEvery;
constexpr double kTotal = 0.5 * kElements;

// Element k's value of element output file j in step s (0-based): base + slope × s, plus the
// offset for odd k and minus it for even k.
struct Linear {
  double base, slope, offset;
  double value(int k, int s) const { return base + slope * s + (k % 2 ? offset : -offset); }
  double mean(int s) const { return base + slope * s; }  // the basin mean of step s
  // The sum over all steps of the basin mean, and of element k's value.
  double mean_sum() const { return kSteps * base + slope * (kSteps * (kSteps - 1) / 2); }
  double element_sum(int k) const {
    return kSteps * (base + (k % 2 ? offset : -offset)) + slope * (kSteps * (kSteps - 1) / 2);
  }
};
const Linear kElement[6] = {
    {0.5, 0.25, 0.125},          // groundwater: above the wet threshold 0.7 from step 1 or 2 on
    {2.0, -0.125, 0.5},          // unsaturated storage
    {1.0, 0.0625, 0.25},         // interception loss
    {0.5, 0.03125, 0.125},       // transpiration
    {-0.25, 0.0078125, 0.0625},  // evaporation
    {0.125, 0.015625, 0.03125},  // recharge
};

// River flux file f's value of segment k in step s: the outlets' discharge grows by 0.5 a step;
// files 2 to 6 alternate around a constant from segment to segment.
double river_value(int f, int k, int s) {
  const double sign = k % 2 ? 1.0 : -1.0;
  switch (f) {
    case 1:
      return (k + 1) % kOutletEvery == 0 ? 2.0 + 0.5 * s : 1000.0 + k;
    case 2:
      return 0.25 + sign * 0.125;
    case 3:
      return 0.5 + sign * 0.25;
    case 4:
      return 1.0 + sign * 0.5;
    case 5:
      return -0.5 + sign * 0.0625;
    default:
      return 0.125 * s + sign * 0.125;
  }
}
double baseflow(int) {
  return kSegments * 0.75;
}
double quickflow(int s) {
  return kSegments * (0.5 + 0.125 * s);
}
double outlet_discharge(int s) {
  return 2.0 + 0.5 * s;
}

// Exact dyadic values in fixed notation, padded with zeros so that the files grow.
std::string text(double value) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.7f", value);
  return buffer;
}

Files many_buffer_model() {
  std::string mesh = std::to_string(kElements) + " 3\n";
  for (int k = 1; k <= kElements; ++k)
    mesh += std::to_string(k) + " 1 2 3 0 0 0\n";
  mesh += "1 0 0 0 1\n2 1 0 0 1\n3 0 1 0 1\n";
  std::vector<int> downs;
  for (int k = 1; k <= kSegments; ++k)
    downs.push_back(k % kOutletEvery == 0 ? -3 : k + 1);
  Files model = {
      {"start.txt", "20040101\n"},    {"sh.mesh", mesh},
      {"sh.riv", river_file(downs)},  {"sh.calib", numbers(27)},
      {"sh.para", para_file("1440")},
  };
  const char* element_files[6] = {"sh.GW.txt",  "sh.unsat.txt", "sh.et0.txt",
                                  "sh.et1.txt", "sh.et2.txt",   "sh.Rech.txt"};
  for (int j = 0; j < 6; ++j) {
    std::string& file = model[element_files[j]];
    for (int s = 0; s < kSteps; ++s) {
      file += std::to_string(s * 1440);
      for (int k = 0; k < kElements; ++k) {
        file += ' ';
        file += text(kElement[j].value(k, s));
      }
      file += '\n';
    }
  }
  std::string& obs = model["obs"];
  for (int f = 1; f <= 6; ++f) {
    std::string& file = model["sh.rivFlx" + std::to_string(f) + ".txt"];
    for (int s = 0; s < kSteps; ++s) {
      for (int k = 0; k < kSegments; ++k) {
        file += text(river_value(f, k, s));
        file += k + 1 < kSegments ? ' ' : '\n';
      }
    }
  }
  for (int s = 0; s < kSteps; ++s)
    obs += std::to_string(s) + "\n";
  return model;
}

// The rows of a report file without its header, each without its date stamp.
std::vector<std::string> values_of(const std::string& file) {
  std::vector<std::string> rows = split_lines(file);
  if (!rows.empty()) rows.erase(rows.begin());
  for (std::string& row : rows)
    row = row.substr(row.find(',') + 1);
  return rows;
}

TEST(ManyBuffers, ClosedFormOutputsOverFilesOfSeveralChunks) {
  const Files model = many_buffer_model();
  for (const auto& [name, content] : model) {
    if (name.rfind("sh.", 0) != 0 || name.find(".txt") == std::string::npos) continue;
    EXPECT_GE(content.size(), 3 * basinpost::kReaderChunk) << name << " spans fewer than 3 chunks";
  }
  // run_model runs with one thread and with four and expects the same of both.
  const Outcome outcome = run_model(model);
  ASSERT_EQ(outcome.run.status, 0) << outcome.run.err;
  EXPECT_EQ(outcome.run.err, "");

  std::string console = through_river("256.000000");
  for (int n = 1; n <= kSteps; ++n)
    console += progress(n, 1440);
  EXPECT_EQ(outcome.run.out, console);

  // The dates of the first and the last step: 2004/01/01 and 255 days later, in the leap year.
  const std::string& storage = outcome.after.at("storage.txt");
  const std::vector<std::string> storage_rows = split_lines(storage);
  ASSERT_EQ(storage_rows.size(), kSteps + 1u);
  EXPECT_EQ(storage_rows[0] + "\n", kStorageHeader);
  EXPECT_EQ(storage_rows[1].substr(0, 17), "2004/01/01 00:00,");
  EXPECT_EQ(storage_rows[kSteps].substr(0, 17), "2004/09/12 00:00,");

  const auto storage_values = values_of(storage);
  const auto et_values = values_of(outcome.after.at("et.txt"));
  const auto recharge_values = values_of(outcome.after.at("recharge.txt"));
  const auto discharge_values = values_of(outcome.after.at("discharge.txt"));
  const auto tpluse_values = values_of(outcome.after.at("tpluse.txt"));
  const auto flow_values = values_of(outcome.after.at("flowseparation.txt"));
  const auto budget_rows = split_lines(outcome.after.at("budget.txt"));
  for (const auto* rows : {&storage_values, &et_values, &recharge_values, &discharge_values,
                           &tpluse_values, &flow_values}) {
    ASSERT_EQ(rows->size(), static_cast<std::size_t>(kSteps));
  }
  ASSERT_EQ(budget_rows.size(), kSteps + 1u);
  for (int s = 0; s < kSteps; ++s) {
    SCOPED_TRACE("step " + std::to_string(s + 1));
    const auto m = [s](int j) { return f6(kElement[j].mean(s)); };
    const auto i = static_cast<std::size_t>(s);
    EXPECT_EQ(storage_values[i], m(0) + "," + m(1));
    EXPECT_EQ(et_values[i], m(2) + "," + m(3) + "," + m(4));
    EXPECT_EQ(recharge_values[i], m(5) + "," + f6(kOutlets * outlet_discharge(s) / kTotal));
    EXPECT_EQ(discharge_values[i], f6(outlet_discharge(s)) + "," + f6(s));
    EXPECT_EQ(tpluse_values[i], f6(kElement[3].mean(s) + kElement[4].mean(s)));
    EXPECT_EQ(flow_values[i], f6(-baseflow(s)) + "," + f6(-quickflow(s)));
    std::string budget;
    for (int j = 0; j < 6; ++j)
      budget += m(j) + "\t";
    for (int o = 0; o < kOutlets; ++o)
      budget += f6(outlet_discharge(s)) + "\t";
    EXPECT_EQ(budget_rows[i], budget);
  }
  EXPECT_EQ(
      outcome.after.at("GWunsat.txt"), kGWunsatHeader + [] {
        std::string rows;
        for (int s = 0; s < kSteps; ++s)
          rows += f6(kElement[0].mean(s)) + "," + f6(kElement[1].mean(s)) + "\n";
        return rows;
      }());

  // The summary: the time means of the basin groundwater and unsaturated storage, the sum of the
  // evapotranspiration means, and the outlet discharge over all steps per unit area.
  const double outlet_sum = kOutlets * (kSteps * 2.0 + 0.5 * (kSteps * (kSteps - 1) / 2));
  EXPECT_EQ(budget_rows[kSteps],
            f6(kElement[0].mean_sum() / kSteps) + "\t" + f6(kElement[1].mean_sum() / kSteps) +
                "\t" +
                f6(kElement[2].mean_sum() + kElement[3].mean_sum() + kElement[4].mean_sum()) +
                "\t" + f6(outlet_sum / kTotal) + "\t");
  EXPECT_EQ(budget_rows[kSteps], "32.375000\t-13.937500\t3635.000000\t526.000000\t");

  // The join table: each element's time means, and its wet steps, those whose groundwater lies
  // above 0.7: from step 1 on for odd k (0.625 + 0.25 s), from step 2 on for even k.
  const auto join = split_lines(outcome.after.at("jointable.txt"));
  ASSERT_EQ(join.size(), kElements + 1u);
  EXPECT_EQ(join[0] + "\n", kJoinHeader);
  for (int k = 0; k < kElements; ++k) {
    std::string row = std::to_string(k + 1);
    for (int j = 0; j < 5; ++j)
      row.append(",").append(f6(kElement[j].element_sum(k) / kSteps));
    row.append(",").append(std::to_string(k % 2 ? kSteps - 1 : kSteps - 2));
    EXPECT_EQ(join[static_cast<std::size_t>(k) + 1], row);
  }
  EXPECT_EQ(join[1], "1,32.250000,-14.437500,8.718750,4.359375,0.683594,254");
  EXPECT_EQ(join[2], "2,32.500000,-13.437500,9.218750,4.609375,0.808594,255");
  EXPECT_EQ(outcome.after.at("calib.txt"), kBaseCalib);
}

}  // namespace
}  // namespace basinpost_test
