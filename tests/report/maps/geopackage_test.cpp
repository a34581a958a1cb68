// The GeoPackage of basinpost-report, read back with GDAL: after basinpost and basinpost-report
// have run on the example model, every feature and attribute must equal what the mesh, the river
// network, jointable.txt and river flux file 1 hold, read here on their own. Then the coordinate
// system, the faults that keep a GeoPackage from being made, and a build without GDAL.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "report_fixture.hpp"

#if BASINPOST_WITH_GDAL
#include <cpl_conv.h>
#include <gdal.h>
#include <ogr_api.h>
#include <ogr_srs_api.h>
#endif

namespace {

namespace fs = std::filesystem;
using report_test::ProgramResult;
using report_test::run_program;
using report_test::TempDir;

#if BASINPOST_WITH_GDAL

// ---- The model files, read without the post-processor's readers ----------------------------

struct Node {
  double x, y, zmin, zmax;
};

struct Mesh {
  std::vector<std::array<int, 3>> elements;  // 1-based corner nodes
  std::vector<Node> nodes;
};

Mesh read_mesh_file(const std::string& path) {
  std::ifstream in(path);
  Mesh mesh;
  int elements = 0, nodes = 0, skip = 0;
  in >> elements >> nodes;
  for (int k = 0; k < elements; ++k) {
    std::array<int, 3> corners{};
    in >> skip >> corners[0] >> corners[1] >> corners[2] >> skip >> skip >> skip;
    mesh.elements.push_back(corners);
  }
  for (int k = 0; k < nodes; ++k) {
    Node n{};
    in >> skip >> n.x >> n.y >> n.zmin >> n.zmax;
    mesh.nodes.push_back(n);
  }
  return mesh;
}

struct Segment {
  int index, from, to, down;
};

std::vector<Segment> read_river_file(const std::string& path) {
  std::ifstream in(path);
  int count = 0, skip = 0;
  in >> count;
  std::vector<Segment> segments;
  for (int k = 0; k < count; ++k) {
    Segment s{};
    in >> s.index >> s.from >> s.to >> s.down;
    for (int i = 0; i < 7; ++i)
      in >> skip;
    segments.push_back(s);
  }
  return segments;
}

// The rows of jointable.txt after its header, each split at its commas.
std::vector<std::vector<std::string>> read_table(const std::string& path) {
  std::ifstream in(path);
  std::vector<std::vector<std::string>> rows;
  std::string line;
  std::getline(in, line);
  while (std::getline(in, line)) {
    std::vector<std::string> fields;
    std::istringstream split(line);
    for (std::string field; std::getline(split, field, ',');)
      fields.push_back(field);
    rows.push_back(fields);
  }
  return rows;
}

// A copy of the example model, post-processed by basinpost.
void post_process_example(const TempDir& model) {
  fs::copy(BASINPOST_EXAMPLE_DIR, model.path(), fs::copy_options::recursive);
  const ProgramResult post = run_program(BASINPOST_BINARY, {}, model.path(), "sh\n");
  ASSERT_EQ(post.status, 0) << post.err;
}

struct Dataset {
  GDALDatasetH h;
  explicit Dataset(const std::string& path)
      : h(GDALOpenEx(path.c_str(), GDAL_OF_VECTOR | GDAL_OF_READONLY, nullptr, nullptr, nullptr)) {}
  ~Dataset() {
    if (h != nullptr) GDALClose(h);
  }
};

// The integer of the first row of an SQL query's result.
long long query_integer(GDALDatasetH ds, const std::string& sql) {
  OGRLayerH result = GDALDatasetExecuteSQL(ds, sql.c_str(), nullptr, nullptr);
  if (result == nullptr) return -999;
  OGRFeatureH row = OGR_L_GetNextFeature(result);
  const long long value = row != nullptr ? OGR_F_GetFieldAsInteger64(row, 0) : -998;
  OGR_F_Destroy(row);
  GDALDatasetReleaseResultSet(ds, result);
  return value;
}

// The text of the first row of an SQL query's result, "" for none.
std::string query_text(GDALDatasetH ds, const std::string& sql) {
  OGRLayerH result = GDALDatasetExecuteSQL(ds, sql.c_str(), nullptr, nullptr);
  if (result == nullptr) return "";
  OGRFeatureH row = OGR_L_GetNextFeature(result);
  const std::string text = row != nullptr ? OGR_F_GetFieldAsString(row, 0) : "";
  OGR_F_Destroy(row);
  GDALDatasetReleaseResultSet(ds, result);
  return text;
}

std::vector<std::pair<double, double>> points_of(OGRGeometryH geometry) {
  std::vector<std::pair<double, double>> points;
  for (int i = 0; i < OGR_G_GetPointCount(geometry); ++i)
    points.emplace_back(OGR_G_GetX(geometry, i), OGR_G_GetY(geometry, i));
  return points;
}

TEST(GeoPackage, LayersHoldTheMeshTheJoinTableTheRiverAndTheOutlets) {
  TempDir model;
  post_process_example(model);
  // The second run replaces the GeoPackage of the first.
  ASSERT_EQ(report_test::run_report_command(model.path(), {"--gpkg", "sh.gpkg"}).status, 0);
  const ProgramResult run = report_test::run_report_command(model.path(), {"--gpkg", "sh.gpkg"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");
  EXPECT_NE(run.out.find("geopackage: "), std::string::npos);

  GDALAllRegister();
  Dataset ds(model.file("sh.gpkg"));
  ASSERT_NE(ds.h, nullptr);
  ASSERT_EQ(GDALDatasetGetLayerCount(ds.h), 3);

  const Mesh mesh = read_mesh_file(model.file("sh.mesh"));
  const auto table = read_table(model.file("jointable.txt"));
  ASSERT_EQ(table.size(), mesh.elements.size());
  OGRLayerH elements = GDALDatasetGetLayerByName(ds.h, "elements");
  ASSERT_NE(elements, nullptr);
  EXPECT_STREQ(OGR_L_GetFIDColumn(elements), "element");
  EXPECT_EQ(OGR_L_GetFeatureCount(elements, TRUE), static_cast<GIntBig>(mesh.elements.size()));
  // The join table's columns after the element number, under their descriptive names.
  const char* const columns[] = {"gw_mean_m",
                                 "unsat_mean_m",
                                 "interception_mean_m_day",
                                 "transpiration_mean_m_day",
                                 "evaporation_mean_m_day",
                                 "wet_steps"};
  OGR_L_ResetReading(elements);
  std::size_t k = 0;
  for (OGRFeatureH f; (f = OGR_L_GetNextFeature(elements)) != nullptr; ++k) {
    SCOPED_TRACE("element " + std::to_string(k + 1));
    ASSERT_LT(k, mesh.elements.size());
    EXPECT_EQ(OGR_F_GetFID(f), static_cast<GIntBig>(k + 1));
    EXPECT_EQ(table[k][0], std::to_string(k + 1));
    // The corners a, b, c and a again, as the mesh lists them.
    const std::array<int, 3>& e = mesh.elements[k];
    const Node& a = mesh.nodes[e[0] - 1];
    const Node& b = mesh.nodes[e[1] - 1];
    const Node& c = mesh.nodes[e[2] - 1];
    OGRGeometryH polygon = OGR_F_GetGeometryRef(f);
    ASSERT_EQ(OGR_G_GetGeometryCount(polygon), 1);
    const std::vector<std::pair<double, double>> expected = {
        {a.x, a.y}, {b.x, b.y}, {c.x, c.y}, {a.x, a.y}};
    EXPECT_EQ(points_of(OGR_G_GetGeometryRef(polygon, 0)), expected);
    for (int i = 0; i < 6; ++i) {
      const int field = OGR_F_GetFieldIndex(f, columns[i]);
      ASSERT_GE(field, 0) << columns[i];
      EXPECT_EQ(OGR_F_GetFieldAsDouble(f, field), std::strtod(table[k][i + 1].c_str(), nullptr))
          << columns[i];
    }
    // The plan area, positive, and the orientation that gives basinpost's signed area.
    const double area = 0.5 * ((b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x));
    EXPECT_EQ(OGR_F_GetFieldAsDouble(f, OGR_F_GetFieldIndex(f, "area_m2")), std::fabs(area));
    const int orientation = OGR_F_GetFieldAsInteger(f, OGR_F_GetFieldIndex(f, "orientation"));
    EXPECT_EQ(orientation, area > 0 ? 1 : area < 0 ? -1 : 0);
    EXPECT_DOUBLE_EQ(OGR_F_GetFieldAsDouble(f, OGR_F_GetFieldIndex(f, "bed_elevation_m")),
                     (a.zmin + b.zmin + c.zmin) / 3.0);
    EXPECT_DOUBLE_EQ(OGR_F_GetFieldAsDouble(f, OGR_F_GetFieldIndex(f, "surface_elevation_m")),
                     (a.zmax + b.zmax + c.zmax) / 3.0);
    OGR_F_Destroy(f);
  }
  EXPECT_EQ(k, mesh.elements.size());

  // Each segment from its FromNode to its ToNode, with its mean discharge over the steps.
  const std::vector<Segment> segments = read_river_file(model.file("sh.riv"));
  std::vector<double> sums(segments.size(), 0.0);
  std::ifstream flux(model.file("sh.rivFlx1.txt"));
  const std::size_t steps = read_table(model.file("storage.txt")).size();
  for (std::size_t step = 0; step < steps; ++step) {
    for (double& sum : sums) {
      double value = 0.0;
      flux >> value;
      sum += value;
    }
  }
  OGRLayerH river = GDALDatasetGetLayerByName(ds.h, "river");
  ASSERT_NE(river, nullptr);
  EXPECT_STREQ(OGR_L_GetFIDColumn(river), "segment");
  EXPECT_EQ(OGR_L_GetFeatureCount(river, TRUE), static_cast<GIntBig>(segments.size()));
  OGR_L_ResetReading(river);
  k = 0;
  for (OGRFeatureH f; (f = OGR_L_GetNextFeature(river)) != nullptr; ++k) {
    SCOPED_TRACE("segment " + std::to_string(k + 1));
    ASSERT_LT(k, segments.size());
    const Segment& s = segments[k];
    EXPECT_EQ(OGR_F_GetFID(f), static_cast<GIntBig>(k + 1));
    const Node& from = mesh.nodes[s.from - 1];
    const Node& to = mesh.nodes[s.to - 1];
    const std::vector<std::pair<double, double>> expected = {{from.x, from.y}, {to.x, to.y}};
    EXPECT_EQ(points_of(OGR_F_GetGeometryRef(f)), expected);
    EXPECT_EQ(OGR_F_GetFieldAsInteger(f, OGR_F_GetFieldIndex(f, "segment_index")), s.index);
    EXPECT_EQ(OGR_F_GetFieldAsInteger(f, OGR_F_GetFieldIndex(f, "from_node")), s.from);
    EXPECT_EQ(OGR_F_GetFieldAsInteger(f, OGR_F_GetFieldIndex(f, "to_node")), s.to);
    EXPECT_EQ(OGR_F_GetFieldAsInteger(f, OGR_F_GetFieldIndex(f, "down_segment")), s.down);
    EXPECT_GE(OGR_F_GetFieldAsInteger(f, OGR_F_GetFieldIndex(f, "stream_order")), 1);
    EXPECT_DOUBLE_EQ(OGR_F_GetFieldAsDouble(f, OGR_F_GetFieldIndex(f, "discharge_mean_m3_day")),
                     sums[k] / static_cast<double>(steps));
    OGR_F_Destroy(f);
  }
  EXPECT_EQ(k, segments.size());

  // A point at the downstream end of every outlet segment; the first reported, as no outletID
  // chooses another.
  OGRLayerH outlets = GDALDatasetGetLayerByName(ds.h, "outlets");
  ASSERT_NE(outlets, nullptr);
  std::vector<std::size_t> outlet_segments;
  for (std::size_t s = 0; s < segments.size(); ++s) {
    if (segments[s].down == -3) outlet_segments.push_back(s);
  }
  ASSERT_FALSE(outlet_segments.empty());
  EXPECT_EQ(OGR_L_GetFeatureCount(outlets, TRUE), static_cast<GIntBig>(outlet_segments.size()));
  OGR_L_ResetReading(outlets);
  k = 0;
  for (OGRFeatureH f; (f = OGR_L_GetNextFeature(outlets)) != nullptr; ++k) {
    ASSERT_LT(k, outlet_segments.size());
    const std::size_t s = outlet_segments[k];
    EXPECT_EQ(OGR_F_GetFieldAsInteger(f, OGR_F_GetFieldIndex(f, "segment")),
              static_cast<int>(s + 1));
    EXPECT_EQ(OGR_F_GetFieldAsInteger(f, OGR_F_GetFieldIndex(f, "reported")), k == 0 ? 1 : 0);
    const Node& end = mesh.nodes[segments[s].to - 1];
    EXPECT_EQ(points_of(OGR_F_GetGeometryRef(f)),
              (std::vector<std::pair<double, double>>{{end.x, end.y}}));
    OGR_F_Destroy(f);
  }

  // The names are no SQL keywords: a plain query reads them.
  EXPECT_EQ(query_integer(ds.h, "SELECT wet_steps FROM elements WHERE element = 3"),
            std::stoll(table[2][6]));
  // Every layer is described, and so is each of its columns, with its unit in the title.
  for (const char* layer : {"elements", "river", "outlets"}) {
    SCOPED_TRACE(layer);
    EXPECT_GT(query_text(ds.h, "SELECT description FROM gpkg_contents WHERE table_name = '" +
                                   std::string(layer) + "'")
                  .size(),
              40u);
    OGRFeatureDefnH definition = OGR_L_GetLayerDefn(GDALDatasetGetLayerByName(ds.h, layer));
    std::vector<std::string> names = {OGR_L_GetFIDColumn(GDALDatasetGetLayerByName(ds.h, layer))};
    for (int i = 0; i < OGR_FD_GetFieldCount(definition); ++i)
      names.push_back(OGR_Fld_GetNameRef(OGR_FD_GetFieldDefn(definition, i)));
    for (const std::string& name : names) {
      const std::string where = " FROM gpkg_data_columns WHERE table_name = '" +
                                std::string(layer) + "' AND column_name = '" + name + "'";
      EXPECT_FALSE(query_text(ds.h, "SELECT title" + where).empty()) << name;
      EXPECT_GT(query_text(ds.h, "SELECT description" + where).size(), 20u) << name;
    }
  }
  EXPECT_EQ(query_text(ds.h,
                       "SELECT title FROM gpkg_data_columns WHERE column_name = "
                       "'interception_mean_m_day'"),
            "Interception loss (m/day)");
  EXPECT_EQ(query_integer(ds.h,
                          "SELECT count(*) FROM gpkg_extensions WHERE extension_name = "
                          "'gpkg_schema'"),
            2);

  // Without --crs: the undefined Cartesian coordinate system, srs_id -1.
  for (const char* layer : {"elements", "river", "outlets"}) {
    EXPECT_EQ(query_integer(ds.h, "SELECT srs_id FROM gpkg_geometry_columns WHERE table_name = '" +
                                      std::string(layer) + "'"),
              -1)
        << layer;
  }
}

// --crs takes what GDAL takes from a user: an EPSG code, WKT or a PROJ string.
TEST(GeoPackage, CrsSetsTheCoordinateSystem) {
  TempDir model;
  post_process_example(model);
  GDALAllRegister();
  OGRSpatialReferenceH utm = OSRNewSpatialReference(nullptr);
  ASSERT_EQ(OSRImportFromEPSG(utm, 32633), OGRERR_NONE);
  char* wkt = nullptr;
  ASSERT_EQ(OSRExportToWkt(utm, &wkt), OGRERR_NONE);
  const std::string utm_wkt = wkt;
  CPLFree(wkt);
  for (const std::string& crs :
       {std::string("EPSG:32633"), utm_wkt, std::string("+proj=utm +zone=33 +datum=WGS84")}) {
    SCOPED_TRACE(crs);
    const ProgramResult run =
        report_test::run_report_command(model.path(), {"--gpkg", "utm.gpkg", "--crs", crs});
    ASSERT_EQ(run.status, 0) << run.err;
    Dataset ds(model.file("utm.gpkg"));
    ASSERT_NE(ds.h, nullptr);
    for (const char* name : {"elements", "river", "outlets"}) {
      OGRSpatialReferenceH srs = OGR_L_GetSpatialRef(GDALDatasetGetLayerByName(ds.h, name));
      ASSERT_NE(srs, nullptr) << name;
      EXPECT_TRUE(OSRIsSame(srs, utm)) << name;
    }
  }
  OSRRelease(utm);
}

#endif  // BASINPOST_WITH_GDAL

TEST(GeoPackage, WhatKeepsItFromBeingMade) {
  const struct {
    const char* name;
    std::vector<std::string> args;
    void (*damage)(const TempDir&);
    const char* message;  // the start of the one line on standard error
  } cases[] = {
      {"an unknown coordinate system",
       {"--gpkg", "a.gpkg", "--crs", "EPSG:999999"},
       [](const TempDir&) {},
       "basinpost-report: --crs: \"EPSG:999999\" is no coordinate system GDAL knows"},
      {"a coordinate system in a file, which GDAL is not let read",
       {"--gpkg", "a.gpkg", "--crs", "utm.prj"},
       [](const TempDir& d) { d.write("utm.prj", "EPSG:32633\n"); },
       "basinpost-report: --crs: \"utm.prj\" is no coordinate system GDAL knows"},
      {"a node at no finite coordinate",
       {"--gpkg", "a.gpkg"},
       [](const TempDir& d) {
         std::string mesh = d.read("sh.mesh");
         const std::size_t node = mesh.find("\n1 0.000000 0.000000");
         mesh.replace(node, 11, "\n1 inf");
         d.write("sh.mesh", mesh);
       },
       "basinpost-report: --gpkg: sh.mesh: element 1: node 1 lies at (inf, 0), which is no finite "
       "plan coordinate"},
      {"no mesh",
       {"--gpkg", "a.gpkg"},
       [](const TempDir& d) { d.remove("sh.mesh"); },
       "basinpost-report: --gpkg: the model directory holds no *.mesh file"},
      {"no join table",
       {"--gpkg", "a.gpkg"},
       [](const TempDir& d) { d.remove("jointable.txt"); },
       "basinpost-report: --gpkg: jointable.txt: cannot open: No such file or directory"},
      {"no river network",
       {"--gpkg", "a.gpkg"},
       [](const TempDir& d) { d.remove("sh.riv"); },
       "basinpost-report: --gpkg: sh.riv: cannot open: No such file or directory"},
      {"over an input",
       {"--gpkg", "sh.riv"},
       [](const TempDir&) {},
       "basinpost-report: --gpkg sh.riv: not replaced: it is sh.riv, which the report reads"},
      {"over a file of the user's",
       {"--gpkg", "notes.gpkg"},
       [](const TempDir& d) { d.write("notes.gpkg", "my notes\n"); },
       "basinpost-report: --gpkg notes.gpkg: not replaced: it is not a GeoPackage that "
       "basinpost-report wrote"},
      {"over the page",
       {"--gpkg", "x.html", "-o", "x.html"},
       [](const TempDir&) {},
       "basinpost-report: --gpkg x.html and -o x.html name the same file"},
  };
#if !BASINPOST_WITH_GDAL
  GTEST_SKIP() << "basinpost-report is built without GDAL";
#endif
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    report_test::write_report_files(dir, {1, 2, 3}, {});
    c.damage(dir);
    const auto before = dir.files();
    const ProgramResult run = report_test::run_report_command(dir.path(), c.args);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err.rfind(c.message, 0), 0u) << run.err;
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    EXPECT_EQ(dir.files(), before);
  }
}

// A mean that is not a number is NULL; infinite means are kept, and so are nodes too far apart
// for the page's map; a clockwise element has a positive area and its orientation -1.
TEST(GeoPackage, ValuesThatAreNoNumbersAreNullAndInfinitiesKept) {
#if !BASINPOST_WITH_GDAL
  GTEST_SKIP() << "basinpost-report is built without GDAL";
#else
  TempDir dir;
  report_test::write_report_files(dir, {1, 2, 3}, {});
  const std::string header = "\"ID\",\"GW\",\"unsat\",\"is\",\"trans\",\"evapo\",\"maxGW\"\n";
  dir.write("jointable.txt",
            header + "1,inf,nan,-inf,0,1e308,3\n2,1,1,1,1,1,0\n3,1,1,1,1,1,0\n4,1,1,1,1,1,0\n");
  std::string mesh = dir.read("sh.mesh");
  mesh.replace(mesh.find("\n1 0.000000"), 11, "\n1 -1.5e308");
  mesh.replace(mesh.find("\n6 200.000000"), 13, "\n6 1.5e308");
  dir.write("sh.mesh", mesh);
  const ProgramResult run = report_test::run_report_command(dir.path(), {"--gpkg", "a.gpkg"});
  ASSERT_EQ(run.status, 0) << run.err;
  GDALAllRegister();
  Dataset ds(dir.file("a.gpkg"));
  ASSERT_NE(ds.h, nullptr);
  OGRLayerH elements = GDALDatasetGetLayerByName(ds.h, "elements");
  OGRFeatureH f = OGR_L_GetFeature(elements, 1);
  ASSERT_NE(f, nullptr);
  auto field = [&](const char* name) { return OGR_F_GetFieldIndex(f, name); };
  EXPECT_EQ(OGR_F_GetFieldAsDouble(f, field("gw_mean_m")), INFINITY);
  EXPECT_TRUE(OGR_F_IsFieldNull(f, field("unsat_mean_m")));
  EXPECT_EQ(OGR_F_GetFieldAsDouble(f, field("interception_mean_m_day")), -INFINITY);
  EXPECT_EQ(OGR_F_GetFieldAsDouble(f, field("evaporation_mean_m_day")), 1e308);
  EXPECT_EQ(OGR_F_GetFieldAsInteger(f, field("wet_steps")), 3);
  EXPECT_EQ(OGR_F_GetFieldAsInteger(f, field("orientation")), 1);
  EXPECT_EQ(points_of(OGR_G_GetGeometryRef(OGR_F_GetGeometryRef(f), 0)).front(),
            std::make_pair(-1.5e308, 0.0));
  OGR_F_Destroy(f);
  // The grid's even elements are listed clockwise. The second's area, from corners 1.5e308 apart,
  // is inf - inf: no number, so neither it nor its orientation is known; the fourth's is -inf.
  f = OGR_L_GetFeature(elements, 2);
  ASSERT_NE(f, nullptr);
  EXPECT_TRUE(OGR_F_IsFieldNull(f, field("area_m2")));
  EXPECT_TRUE(OGR_F_IsFieldNull(f, field("orientation")));
  OGR_F_Destroy(f);
  f = OGR_L_GetFeature(elements, 4);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(OGR_F_GetFieldAsInteger(f, field("orientation")), -1);
  EXPECT_EQ(OGR_F_GetFieldAsDouble(f, field("area_m2")), INFINITY);
  OGR_F_Destroy(f);
#endif
}

TEST(GeoPackage, WithoutRiverFluxesTheRiverLayerHasNoDischarge) {
#if !BASINPOST_WITH_GDAL
  GTEST_SKIP() << "basinpost-report is built without GDAL";
#else
  TempDir dir;
  report_test::write_report_files(dir, {1, 2, 3}, {});
  const ProgramResult run = report_test::run_report_command(dir.path(), {"--gpkg", "a.gpkg"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err,
            "warning: sh.rivFlx1.txt: cannot open: No such file or directory; the river layer has "
            "no discharge\n");
  GDALAllRegister();
  Dataset ds(dir.file("a.gpkg"));
  ASSERT_NE(ds.h, nullptr);
  OGRLayerH river = GDALDatasetGetLayerByName(ds.h, "river");
  EXPECT_EQ(OGR_FD_GetFieldIndex(OGR_L_GetLayerDefn(river), "discharge"), -1);
  EXPECT_EQ(OGR_L_GetFeatureCount(river, TRUE), 2);
#endif
}

// GDAL's writer is a module found from the program's own file only: beside it or in the module
// directory of the installed layout, whatever name the program was started by; one planted in the
// model directory is never loaded, a program copied without its module says where it looked, and
// a module of another build is refused.
TEST(GeoPackage, TheWriterIsFoundFromTheProgramsOwnFileOnly) {
#if !BASINPOST_WITH_GDAL
  GTEST_SKIP() << "basinpost-report is built without GDAL";
#else
  const fs::path module = BASINPOST_GEOPACKAGE_MODULE;
  const std::string beside = "bin/basinpost-report-gdal.so";
  const std::string installed = "lib/basinpost/basinpost-report-gdal.so";
  struct Case {
    const char* name;
    std::vector<std::string> modules;  // where copies of the module go, under the prefix
    std::string other;                 // where a module of another build goes
    bool through_link;                 // the program is started through a symbolic link
    std::string loaded;                // where the module is looked for, "" when it is loaded
    std::string refusal;               // what the message says of that place
  };
  const std::vector<Case> cases = {
      {"beside the program", {beside}, "", false, "", ""},
      {"installed layout", {installed}, "", false, "", ""},
      {"installed, started through a link", {installed}, "", true, "", ""},
      {"beside wins", {beside}, installed, false, "", ""},
      {"nowhere", {}, "", false, installed, ": "},
      {"another build's", {}, installed, false, installed, " is not the GeoPackage writer"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir prefix;
    fs::create_directories(prefix.path() / "bin");
    fs::create_directories(prefix.path() / "lib/basinpost");
    fs::copy_file(BASINPOST_REPORT_BINARY, prefix.path() / "bin/basinpost-report");
    for (const std::string& place : c.modules)
      fs::copy_file(module, prefix.path() / place);
    if (!c.other.empty()) fs::copy_file(BASINPOST_MODULE_OF_ANOTHER_BUILD, prefix.path() / c.other);
    TempDir links;
    fs::path program = prefix.path() / "bin/basinpost-report";
    if (c.through_link) {
      fs::create_symlink(program, links.path() / "basinpost-report");
      program = links.path() / "basinpost-report";
    }
    TempDir dir;
    report_test::write_report_files(dir, {1, 2, 3}, {});
    fs::copy_file(module, dir.path() / "basinpost-report-gdal.so");
    const auto before = dir.files();

    const ProgramResult run = run_program(program.string(), {"--gpkg", "a.gpkg"}, dir.path(), "");
    if (c.loaded.empty()) {
      EXPECT_EQ(run.status, 0) << run.err;
      EXPECT_TRUE(fs::is_regular_file(dir.path() / "a.gpkg"));
      continue;
    }
    EXPECT_EQ(run.status, 1);
    const std::string place = (prefix.path() / c.loaded).string();
    const std::string expected =
        c.refusal == ": " ? "basinpost-report: --gpkg: cannot load the GeoPackage writer " + place
                          : "basinpost-report: --gpkg: " + place;
    EXPECT_EQ(run.err.rfind(expected + c.refusal, 0), 0u) << run.err;
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    EXPECT_EQ(dir.files(), before);
  }
#endif
}

// Built without GDAL, --gpkg says so in one line and nothing is written.
TEST(GeoPackage, WithoutGdalTheOptionSaysItIsNotBuilt) {
#if defined(BASINPOST_REPORT_WITHOUT_GDAL)
  const std::string program = BASINPOST_REPORT_WITHOUT_GDAL;
#elif !BASINPOST_WITH_GDAL
  const std::string program = BASINPOST_REPORT_BINARY;
#else
  GTEST_SKIP() << "no build without GDAL";
  const std::string program;
#endif
  TempDir dir;
  report_test::write_report_files(dir, {1, 2, 3}, {});
  const auto before = dir.files();
  const ProgramResult run = run_program(program, {"--gpkg", "a.gpkg"}, dir.path(), "");
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err,
            "basinpost-report: --gpkg: this basinpost-report was built without GDAL, which writes "
            "GeoPackages (tools/setup gdal installs it; then configure and build again)\n");
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(dir.files(), before);
  // The rest of the report needs no GDAL.
  EXPECT_EQ(run_program(program, {}, dir.path(), "").status, 0);
}

}  // namespace
