// The GeoPackage writer with GDAL, built as the module basinpost-report-gdal.so (see
// geopackage_module.hpp); the layers are described in geopackage.hpp.

#include <unistd.h>

#include <cmath>
#include <functional>
#include <thread>

#include <cpl_error.h>
#include <cpl_string.h>
#include <cpl_vsi.h>
#include <gdal.h>
#include <ogr_api.h>
#include <ogr_spatialref.h>
#include <ogr_srs_api.h>

#include "report/maps/geopackage_module.hpp"
#include "summary/join_table_fields.hpp"

namespace basinpost::report {

namespace {

// GDAL's messages are kept from the console while it works; the last one explains a failure.
struct QuietGdal {
  QuietGdal() {
    CPLPushErrorHandler(CPLQuietErrorHandler);
    // Keeps a message left by earlier GDAL work out of the reasons that gdal_failure appends.
    CPLErrorReset();
  }
  ~QuietGdal() { CPLPopErrorHandler(); }
  // A copy would pop a handler that it never pushed.
  QuietGdal(const QuietGdal&) = delete;
  QuietGdal& operator=(const QuietGdal&) = delete;
};

// Takes the reason from GDAL's last error message, so call it right after the call that failed,
// before anything resets the error. In a return statement the text is built before the locals are
// destroyed, so closing the dataset on the way out cannot wipe it. Without a reason the message
// ends after `what`.
Status gdal_failure(const std::string& what) {
  const char* reason = CPLGetLastErrorMsg();
  return Status::failure("GeoPackage: " + what +
                         (reason != nullptr && *reason != '\0' ? ": " + std::string(reason) : ""));
}

// Owns one reference to a coordinate system that starts out empty. OSRRelease gives up just that
// reference, so an object that GDAL still refers to elsewhere lives on.
struct SpatialReference {
  OGRSpatialReferenceH h = OSRNewSpatialReference(nullptr);
  ~SpatialReference() { OSRRelease(h); }
  SpatialReference() = default;
  SpatialReference(const SpatialReference&) = delete;
  SpatialReference& operator=(const SpatialReference&) = delete;
};

// A feature takes its fields from the layer's definition as it is now, so all fields must be added
// before the first feature is made; create_layer sees to that. Destroying the feature also frees
// the geometry handed to it.
struct Feature {
  OGRFeatureH h;
  explicit Feature(OGRLayerH layer) : h(OGR_F_Create(OGR_L_GetLayerDefn(layer))) {}
  ~Feature() { OGR_F_Destroy(h); }
  Feature(const Feature&) = delete;
  Feature& operator=(const Feature&) = delete;
};

// A list of NAME=VALUE options for GDAL.
struct Options {
  char** list = nullptr;
  ~Options() { CSLDestroy(list); }
  void set(const char* name, const std::string& value) {
    // The list may move when it grows, so the returned pointer has to replace the old one; a null
    // list counts as empty.
    list = CSLSetNameValue(list, name, value.c_str());
  }
};

// A file in GDAL's memory file system, removed with what GDAL made beside it.
struct MemoryFile {
  std::string path;
  ~MemoryFile() { VSIUnlink(path.c_str()); }
};

// The dataset, closed (and so written out) by close() or when it goes out of scope.
struct Dataset {
  GDALDatasetH h = nullptr;
  // The result of close() is lost here: a caller who needs to know whether the file was written
  // out must call close() itself.
  ~Dataset() { close(); }
  bool close() {
    if (h == nullptr) return true;
    // GDAL reports a failure to write out as an error message, not as a result.
    CPLErrorReset();
    GDALClose(h);
    // Cleared so that the destructor does not close the dataset a second time. A later call
    // returns true whatever the first one returned.
    h = nullptr;
    return CPLGetLastErrorType() != CE_Failure && CPLGetLastErrorType() != CE_Fatal;
  }
};

// The coordinate system `crs` as GDAL reads a user's definition (EPSG:N, WKT, a PROJ string),
// without opening files or the network for it, with x east and y north; or, for an empty `crs`,
// the undefined Cartesian one, which GDAL writes as the GeoPackage's srs_id -1.
Status set_crs(const std::string& crs, SpatialReference& srs) {
  if (crs.empty()) {
    OSRSetLocalCS(srs.h, "Undefined Cartesian SRS");
    return Status();
  }
  OGRSpatialReference* reference = OGRSpatialReference::FromHandle(srs.h);
  if (reference->SetFromUserInput(
          crs.c_str(), OGRSpatialReference::SET_FROM_USER_INPUT_LIMITATIONS_get()) != OGRERR_NONE) {
    // Keeps a long definition, such as WKT, from flooding the message: 61 characters or more
    // become the first 57 and three dots, 60 in all, while exactly 60 are shown whole.
    const std::string shown = crs.size() > 60 ? crs.substr(0, 57) + "..." : crs;
    return Status::failure("\"" + shown +
                           "\" is no coordinate system GDAL knows (give EPSG:N, WKT or a PROJ "
                           "string)");
  }
  // Some definitions, EPSG:4326 for one, put latitude first. This makes GDAL take x and then y for
  // those too, which is the order add_point gives.
  OSRSetAxisMappingStrategy(srs.h, OAMS_TRADITIONAL_GIS_ORDER);
  return Status();
}

// ---- The attributes: names, types and what they mean ---------------------------------------

// One attribute of a layer, with what the schema extension says of it.
struct FieldPlan {
  std::string name;
  OGRFieldType type;
  // Goes into the `name` column of gpkg_data_columns, whose UNIQUE constraint would reject a
  // second column of the layer with the same title, the feature id's included.
  std::string title;  // short, unique in the layer
  std::string unit;   // empty for a number without one
  std::string description;
};

// The feature id column of a layer and what it holds.
struct LayerPlan {
  const char* name;
  OGRwkbGeometryType geometry;
  std::string fid;
  std::string fid_title;
  std::string fid_description;
  std::string description;
  // The order here is the order of the layer's columns, and the write functions address them by
  // position: a field added, removed or moved here needs the same change there.
  std::vector<FieldPlan> fields;
};

// Entry 0 of kJoinFields names the feature id, while the loop leaves out the column marked
// element_number. Both must be the same entry, or one column would appear twice and another be
// lost.
LayerPlan elements_plan(const Catchment& c) {
  LayerPlan layer{"elements",
                  wkbPolygon,
                  std::string(kJoinFields[0].name),
                  std::string(kJoinFields[0].title),
                  std::string(kJoinFields[0].description),
                  "The elements of " + c.mesh_name +
                      ", each a triangle through its corner nodes a, b, c, with the time means "
                      "and wet steps of jointable.txt, its plan area and mean elevations.",
                  {}};
  for (std::size_t i = 0; i < kJoinColumns.size(); ++i) {
    if (kJoinColumns[i].value == JoinValue::element_number) continue;
    // The two tables are matched by position: entry i of both must describe the same column.
    const JoinField& field = kJoinFields[i];
    layer.fields.push_back({std::string(field.name),
                            kJoinColumns[i].value == JoinValue::time_mean ? OFTReal : OFTInteger,
                            std::string(field.title), std::string(field.unit),
                            std::string(field.description) + " Column " +
                                std::string(kJoinColumns[i].header) + " of jointable.txt."});
  }
  // The four columns from the mesh follow those of the join table; write_elements fills them in
  // this same order.
  layer.fields.push_back({"area_m2", OFTReal, "Plan area", "m\u00b2",
                          "The plan area of the element's triangle, positive whatever the order of "
                          "its corners."});
  layer.fields.push_back(
      {"orientation", OFTInteger, "Orientation", "",
       "1 when the corners a, b, c run counterclockwise, -1 when they run clockwise (basinpost "
       "then "
       "weighs the element's values with -area_m2 in the basin means and the total area), 0 when "
       "they lie on one line."});
  layer.fields.push_back({"bed_elevation_m", OFTReal, "Bed elevation", "m",
                          "The mean bed elevation (zmin) of the element's three corner nodes."});
  layer.fields.push_back(
      {"surface_elevation_m", OFTReal, "Surface elevation", "m",
       "The mean surface elevation (zmax) of the element's three corner nodes."});
  return layer;
}

// Whether the segments' time-mean discharge was read, one per segment; the river and outlet
// layers carry it then.
bool has_discharge(const Catchment& c) {
  // Also true for a network without segments and an empty discharge (0 equals 0); the layers then
  // have the column but no rows. The plans and the writers both ask this function, so that a value
  // is set only where its column exists.
  return c.discharge.size() == c.DS.Riv.size();
}

FieldPlan discharge_field() {
  return {"discharge_mean_m3_day", OFTReal, "Discharge", "m\u00b3/day",
          "The segment's time-mean discharge (river flux file 1) over the output steps of "
          "discharge.txt."};
}

LayerPlan river_plan(const Catchment& c) {
  LayerPlan layer{"river",
                  wkbLineString,
                  "segment",
                  "Segment",
                  "The segment's 1-based number in " + c.riv_name +
                      ", in the order of its records, to which down_segment refers.",
                  "The river network of " + c.riv_name +
                      ", each segment a line from its FromNode to its ToNode, with where it "
                      "drains, its stream order and its time-mean discharge.",
                  {}};
  // write_river sets these by the fixed positions 0 to 4.
  layer.fields = {
      {"segment_index", OFTInteger, "Index as written", "",
       "The segment's index as written in " + c.riv_name +
           "; the feature id, not this, numbers it."},
      {"from_node", OFTInteger, "From node", "", "The node of the mesh the segment starts at."},
      {"to_node", OFTInteger, "To node", "",
       "The node of the mesh the segment ends at, its downstream end."},
      {"down_segment", OFTInteger, "Downstream segment", "",
       "The segment it drains into; -3 marks an outlet."},
      {"stream_order", OFTInteger, "Stream order", "",
       "Strahler's stream order: 1 for a segment that no other drains into, one more below the "
       "meeting of two of the highest order; 0 on a loop of down_segment references."},
  };
  // Comes last so that positions 0 to 4 hold with or without it; it is field 5 here.
  if (has_discharge(c)) layer.fields.push_back(discharge_field());
  return layer;
}

LayerPlan outlets_plan(const Catchment& c) {
  LayerPlan layer{"outlets",
                  wkbPoint,
                  "outlet",
                  "Outlet",
                  "The outlet's number, 1 for the first in the order of the segments.",
                  "The outlet segments of " + c.riv_name +
                      " (down_segment -3), and the segment whose discharge basinpost reports when "
                      "that is none, each a point at its downstream end.",
                  {}};
  // write_outlets sets these by the fixed positions 0 to 2, and the discharge, when there is one,
  // as field 3.
  layer.fields = {
      {"segment", OFTInteger, "Segment", "",
       "The segment's number, the feature id in the river layer."},
      {"down_segment", OFTInteger, "Downstream segment", "",
       "The segment it drains into; -3 marks an outlet."},
      {"reported", OFTInteger, "Reported", "",
       "1 for the segment whose discharge basinpost reports as the simulated discharge (the one "
       "outletID names, else the first outlet), 0 for the others."},
  };
  if (has_discharge(c)) layer.fields.push_back(discharge_field());
  return layer;
}

// Makes the layer and all its columns from the plan, before any feature is written. The dataset
// owns the layer handed back, so the caller must not free it and must not use it after closing the
// dataset.
Status create_layer(GDALDatasetH ds, const LayerPlan& plan, const SpatialReference& srs,
                    OGRLayerH& layer) {
  Options options;
  // Without this option the driver names the column "fid", and the description that
  // describe_columns stores under plan.fid would refer to no column.
  options.set("FID", plan.fid);
  options.set("DESCRIPTION", plan.description);
  layer = GDALDatasetCreateLayer(ds, plan.name, srs.h, plan.geometry, options.list);
  if (layer == nullptr) return gdal_failure(std::string("cannot create the layer ") + plan.name);
  for (const FieldPlan& field : plan.fields) {
    OGRFieldDefnH definition = OGR_Fld_Create(field.name.c_str(), field.type);
    // TRUE lets the driver settle for a near form of the field when it cannot make it exactly. The
    // layer keeps its own copy of the definition, which is therefore destroyed before the result
    // is looked at, on success and failure alike.
    const OGRErr made = OGR_L_CreateField(layer, definition, TRUE);
    OGR_Fld_Destroy(definition);
    if (made != OGRERR_NONE) return gdal_failure("cannot add the field " + field.name);
  }
  return Status();
}

// ---- The features ---------------------------------------------------------------------------

void set_real(OGRFeatureH feature, int field, double value) {
  // NaN alone stands for a missing value; an infinite one is passed on as it is.
  if (std::isnan(value)) {
    OGR_F_SetFieldNull(feature, field);
  } else {
    OGR_F_SetFieldDouble(feature, field, value);
  }
}

// A count: NULL unless it is a whole number that an int holds.
void set_count(OGRFeatureH feature, int field, double value) {
  // NaN fails the comparisons and so becomes NULL. The range is part of the test because casting a
  // double that an int cannot hold is undefined: 3.0 gives 3, while 2.5 and 3e9 give NULL.
  if (value >= -2147483648.0 && value <= 2147483647.0 && value == std::floor(value)) {
    OGR_F_SetFieldInteger(feature, field, static_cast<int>(value));
  } else {
    OGR_F_SetFieldNull(feature, field);
  }
}

// Appends a node's plan position to a ring or line, or sets that of a point. Nodes are numbered
// from 1, so node 1 reads entry 0; the number must lie between 1 and the count of nodes.
void add_point(OGRGeometryH geometry, const Catchment& c, std::int32_t node) {
  const nodes_type& n = c.DS.Node[static_cast<std::size_t>(node - 1)];
  OGR_G_AddPoint_2D(geometry, n.x, n.y);
}

// Writes a feature that is already filled in; the caller still owns it afterwards. `what` ends up
// in the message, as in "cannot write element 12".
Status create_feature(OGRLayerH layer, Feature& feature, const std::string& what) {
  if (OGR_L_CreateFeature(layer, feature.h) != OGRERR_NONE)
    return gdal_failure("cannot write " + what);
  return Status();
}

Status write_elements(GDALDatasetH ds, const Catchment& c, const SpatialReference& srs,
                      const LayerPlan& plan) {
  OGRLayerH layer = nullptr;
  if (Status s = create_layer(ds, plan, srs, layer); !s.ok()) return s;
  for (std::size_t k = 0; k < c.DS.Ele.size(); ++k) {
    const element_type& e = c.DS.Ele[k];
    Feature feature(layer);
    // The id comes from the position in the mesh, index 0 giving 1, and not from the table's
    // element number column.
    OGR_F_SetFID(feature.h, static_cast<GIntBig>(k + 1));
    // Counts layer columns, not table columns. For the element number, `continue` goes to the next
    // turn of the loop past ++field, just as elements_plan made no field for it; with that column
    // at entry 0, entry 1 fills field 0.
    int field = 0;
    for (std::size_t i = 0; i < kJoinColumns.size(); ++i) {
      // The table is held by column, then row, and k runs over the mesh, so each column needs a
      // value for every element.
      const double value = c.table.columns[i][k];
      switch (kJoinColumns[i].value) {
        case JoinValue::element_number:
          continue;  // the feature id
        case JoinValue::time_mean:
          set_real(feature.h, field, value);
          break;
        case JoinValue::wet_count:
          set_count(feature.h, field, value);
          break;
      }
      ++field;
    }
    // The area is signed: -12.5 gives an area_m2 of 12.5 and an orientation of -1.
    set_real(feature.h, field++, std::fabs(e.area));
    // Tested apart because NaN is neither above nor below 0 and would otherwise come out as 0, the
    // value for corners on one line.
    if (std::isnan(e.area)) {
      OGR_F_SetFieldNull(feature.h, field++);
    } else {
      OGR_F_SetFieldInteger(feature.h, field++, e.area > 0 ? 1 : e.area < 0 ? -1 : 0);
    }
    set_real(feature.h, field++, e.zmin);
    set_real(feature.h, field++, e.zmax);
    OGRGeometryH ring = OGR_G_CreateGeometry(wkbLinearRing);
    // A ring has to end where it starts, so the first corner is added again: four points for a
    // triangle.
    for (std::int32_t r : {e.node[0], e.node[1], e.node[2], e.node[0]})
      add_point(ring, c, r);
    OGRGeometryH polygon = OGR_G_CreateGeometry(wkbPolygon);
    // The "Directly" calls hand over ownership, ring to polygon and polygon to feature, so neither
    // is freed here; the Feature's destructor frees them all.
    OGR_G_AddGeometryDirectly(polygon, ring);
    OGR_F_SetGeometryDirectly(feature.h, polygon);
    if (Status s = create_feature(layer, feature, "element " + std::to_string(k + 1)); !s.ok())
      return s;
  }
  return Status();
}

Status write_river(GDALDatasetH ds, const Catchment& c, const SpatialReference& srs,
                   const LayerPlan& plan) {
  OGRLayerH layer = nullptr;
  if (Status s = create_layer(ds, plan, srs, layer); !s.ok()) return s;
  const bool with_discharge = has_discharge(c);
  for (std::size_t k = 0; k < c.DS.Riv.size(); ++k) {
    const river_segment_type& s = c.DS.Riv[k];
    Feature feature(layer);
    OGR_F_SetFID(feature.h, static_cast<GIntBig>(k + 1));
    OGR_F_SetFieldInteger(feature.h, 0, s.index);
    OGR_F_SetFieldInteger(feature.h, 1, s.FromNode);
    OGR_F_SetFieldInteger(feature.h, 2, s.ToNode);
    // Written as it stands, so an outlet keeps its mark in the file and does not become NULL.
    OGR_F_SetFieldInteger(feature.h, 3, s.down);
    // A segment past the end of stream_order gets 0 instead of a read outside the vector.
    OGR_F_SetFieldInteger(feature.h, 4, k < c.stream_order.size() ? c.stream_order[k] : 0);
    if (with_discharge) set_real(feature.h, 5, c.discharge[k]);
    OGRGeometryH line = OGR_G_CreateGeometry(wkbLineString);
    // FromNode first, so that the line's direction runs towards the downstream end.
    add_point(line, c, s.FromNode);
    add_point(line, c, s.ToNode);
    OGR_F_SetGeometryDirectly(feature.h, line);
    if (Status st = create_feature(layer, feature, "segment " + std::to_string(k + 1)); !st.ok())
      return st;
  }
  return Status();
}

Status write_outlets(GDALDatasetH ds, const Catchment& c, const SpatialReference& srs,
                     const LayerPlan& plan) {
  OGRLayerH layer = nullptr;
  if (Status s = create_layer(ds, plan, srs, layer); !s.ok()) return s;
  const bool with_discharge = has_discharge(c);
  // Without a reported segment this is the count of segments, an index that k never reaches, so no
  // row is marked. With 5 segments, k stops at 4 and `reported` is 5.
  const std::size_t reported = c.outlet.ok() ? static_cast<std::size_t>(c.chosen) : c.DS.Riv.size();
  // Counts the rows written, not the segments: if k = 1 and k = 4 are the outlets of five
  // segments, they get the ids 1 and 2, and their `segment` fields hold 2 and 5.
  GIntBig number = 0;
  for (std::size_t k = 0; k < c.DS.Riv.size(); ++k) {
    const river_segment_type& s = c.DS.Riv[k];
    // One test in one pass, so a reported segment that is also an outlet gets a single point.
    if (s.down != kOutletMark && k != reported) continue;
    Feature feature(layer);
    OGR_F_SetFID(feature.h, ++number);
    OGR_F_SetFieldInteger(feature.h, 0, static_cast<int>(k + 1));
    OGR_F_SetFieldInteger(feature.h, 1, s.down);
    OGR_F_SetFieldInteger(feature.h, 2, k == reported ? 1 : 0);
    if (with_discharge) set_real(feature.h, 3, c.discharge[k]);
    OGRGeometryH point = OGR_G_CreateGeometry(wkbPoint);
    add_point(point, c, s.ToNode);
    OGR_F_SetGeometryDirectly(feature.h, point);
    if (Status st =
            create_feature(layer, feature, "the outlet of segment " + std::to_string(k + 1));
        !st.ok())
      return st;
  }
  return Status();
}

// ---- The schema extension: a title, unit and description for every column -----------------

std::string sql_text(const std::string& text) {
  // An apostrophe inside an SQL literal is written twice, or it would end the literal: it's
  // becomes 'it''s'. The descriptions contain the names of the mesh and the river network, which
  // may hold one.
  std::string quoted = "'";
  for (char ch : text) {
    quoted += ch;
    if (ch == '\'') quoted += '\'';
  }
  return quoted + "'";
}

Status run_sql(GDALDatasetH ds, const std::string& sql) {
  // A null result does not tell failure from a statement that returns no rows, so the error state
  // decides. It has to be cleared first, or an older error would make a good statement look
  // failed.
  CPLErrorReset();
  OGRLayerH result = GDALDatasetExecuteSQL(ds, sql.c_str(), nullptr, nullptr);
  if (result != nullptr) GDALDatasetReleaseResultSet(ds, result);
  // Warnings do not count as failure.
  if (CPLGetLastErrorType() == CE_Failure || CPLGetLastErrorType() == CE_Fatal)
    return gdal_failure("cannot describe its columns");
  return Status();
}

// Registers the schema extension and describes every column of the layers in its table, within
// the dataset's open transaction.
Status describe_columns(GDALDatasetH ds, const std::vector<LayerPlan>& layers) {
  // Carries its own SQL quotes because it is pasted into the INSERT as it stands, not through
  // sql_text.
  const std::string definition = "'http://www.geopackage.org/spec130/#extension_schema'";
  // The statements run in the order they are listed, so the tables exist before rows go into them.
  // CREATE TABLE fails on a table that is already there, so this may run only once for a file.
  std::vector<std::string> statements = {
      "CREATE TABLE gpkg_data_columns (table_name TEXT NOT NULL, column_name TEXT NOT NULL, "
      "name TEXT, title TEXT, description TEXT, mime_type TEXT, constraint_name TEXT, "
      "CONSTRAINT pk_gdc PRIMARY KEY (table_name, column_name), "
      "CONSTRAINT gdc_tn UNIQUE (table_name, name))",
      "CREATE TABLE gpkg_data_column_constraints (constraint_name TEXT NOT NULL, "
      "constraint_type TEXT NOT NULL, value TEXT, min NUMERIC, min_is_inclusive BOOLEAN, "
      "max NUMERIC, max_is_inclusive BOOLEAN, description TEXT, "
      "CONSTRAINT gdcc_ntv UNIQUE (constraint_name, constraint_type, value))"};
  for (const char* table : {"gpkg_data_columns", "gpkg_data_column_constraints"}) {
    statements.push_back(
        "INSERT INTO gpkg_extensions (table_name, column_name, extension_name, definition, "
        "scope) VALUES ('" +
        std::string(table) + "', NULL, 'gpkg_schema', " + definition + ", 'read-write')");
  }
  for (const LayerPlan& layer : layers) {
    // The plain title goes into `name`, and the one with the unit into `title`: "Bed elevation"
    // with unit "m" gives the name "Bed elevation", the title "Bed elevation (m)" and a
    // description ending in "Unit: m.".
    auto row = [&](const std::string& column, const std::string& title, const std::string& unit,
                   const std::string& description) {
      statements.push_back(
          "INSERT INTO gpkg_data_columns (table_name, column_name, name, title, description) "
          "VALUES (" +
          sql_text(layer.name) + ", " + sql_text(column) + ", " + sql_text(title) + ", " +
          sql_text(unit.empty() ? title : title + " (" + unit + ")") + ", " +
          sql_text(unit.empty() ? description : description + " Unit: " + unit + ".") + ")");
    };
    // The feature id is not among the layer's fields, so it needs a row of its own.
    row(layer.fid, layer.fid_title, "", layer.fid_description);
    for (const FieldPlan& field : layer.fields)
      row(field.name, field.title, field.unit, field.description);
  }
  for (const std::string& statement : statements) {
    // The first failure ends the work, and make_geopackage then returns without committing.
    if (Status s = run_sql(ds, statement); !s.ok()) return s;
  }
  return Status();
}

// Tries the coordinate system alone: it registers no driver and makes no file, so success does not
// say that GDAL has a GeoPackage driver.
Status check_geopackage(const std::string& crs) {
  const QuietGdal quiet;
  SpatialReference srs;
  Status s = set_crs(crs, srs);
  // set_crs leaves its message without a prefix, so that this function can name the option and
  // make_geopackage the file.
  return s.ok() ? s : Status::failure("basinpost-report: --crs: " + s.message());
}

// Builds the file in memory in a fixed order: create, start the transaction, write the three
// layers, describe their columns, commit, close, copy the bytes. `bytes` is assigned only at the
// end, so a failure reported before that leaves it as it was.
Status make_geopackage(const Catchment& c, const std::string& crs, std::string& bytes) {
  // Declared first and so destroyed last: messages from closing the dataset on an early return are
  // kept quiet as well.
  const QuietGdal quiet;
  // Drivers must be registered before one can be found by name; repeating the call does no harm.
  GDALAllRegister();
  GDALDriverH driver = GDALGetDriverByName("GPKG");
  if (driver == nullptr) return gdal_failure("GDAL has no GeoPackage driver");
  SpatialReference srs;
  if (Status s = set_crs(crs, srs); !s.ok()) return Status::failure("GeoPackage: " + s.message());

  // A name of this thread's own in the memory file system.
  MemoryFile file{"/vsimem/basinpost-report-" + std::to_string(::getpid()) + "-" +
                  std::to_string(std::hash<std::thread::id>{}(std::this_thread::get_id())) +
                  ".gpkg"};
  // Declared after `file`, so that on an early return the dataset is closed before its file is
  // removed.
  Dataset ds;
  // No width, height or bands and an unknown pixel type: a dataset for vector layers only.
  ds.h = GDALCreate(driver, file.path.c_str(), 0, 0, 0, GDT_Unknown, nullptr);
  if (ds.h == nullptr) return gdal_failure("cannot create it");
  GDALSetMetadataItem(ds.h, "GENERATOR", "basinpost-report", nullptr);
  // The writers below take these by position, 0 for elements, 1 for river and 2 for outlets.
  // describe_columns reads the same plans, so the descriptions match the columns made.
  const std::vector<LayerPlan> layers = {elements_plan(c), river_plan(c), outlets_plan(c)};
  // One transaction for all features: committing each one would take far longer.
  if (GDALDatasetStartTransaction(ds.h, FALSE) != OGRERR_NONE)
    return gdal_failure("cannot start writing");
  if (Status s = write_elements(ds.h, c, srs, layers[0]); !s.ok()) return s;
  if (Status s = write_river(ds.h, c, srs, layers[1]); !s.ok()) return s;
  if (Status s = write_outlets(ds.h, c, srs, layers[2]); !s.ok()) return s;
  if (Status s = describe_columns(ds.h, layers); !s.ok()) return s;
  if (GDALDatasetCommitTransaction(ds.h) != OGRERR_NONE) return gdal_failure("cannot write it");
  // Has to come before the buffer is taken, since closing writes out what GDAL still holds; it is
  // called here, not left to the destructor, so that a failure is seen.
  if (!ds.close()) return gdal_failure("cannot finish it");

  vsi_l_offset length = 0;
  // FALSE leaves the buffer with the memory file, which frees it when `file` goes out of scope;
  // the bytes are therefore copied below and `data` is not freed.
  GByte* data = VSIGetMemFileBuffer(file.path.c_str(), &length, FALSE);
  if (data == nullptr) return gdal_failure("cannot take it from memory");
  bytes.assign(reinterpret_cast<const char*>(data), static_cast<std::size_t>(length));
  return Status();
}

}  // namespace

}  // namespace basinpost::report

// The module's entry point. Its name must stay the same as the one kGeopackageWriter gives in
// geopackage.cpp. The table is static, so the pointer outlives the call, and through it the caller
// reaches functions that the unnamed namespace otherwise hides.
const void* basinpost_report_geopackage_module() {
  static constexpr basinpost::report::GeopackageModule module{
      basinpost::report::kGeopackageModuleVersion, basinpost::report::check_geopackage,
      basinpost::report::make_geopackage};
  return &module;
}
