// The GeoPackage writer with GDAL, built as the module basinpost-report-gdal.so (see
// geopackage_module.hpp); the layers are described in geopackage.hpp.

#include <unistd.h>

#include <cmath>
#include <functional>
#include <thread>

#include <cpl_error.h>
#include <cpl_vsi.h>
#include <gdal.h>
#include <ogr_api.h>
#include <ogr_srs_api.h>

#include "report/maps/geopackage_module.hpp"

namespace basinpost::report {

namespace {

// GDAL's messages are kept from the console while it works; the last one explains a failure.
struct QuietGdal {
  QuietGdal() {
    CPLPushErrorHandler(CPLQuietErrorHandler);
    CPLErrorReset();
  }
  ~QuietGdal() { CPLPopErrorHandler(); }
  QuietGdal(const QuietGdal&) = delete;
  QuietGdal& operator=(const QuietGdal&) = delete;
};

Status gdal_failure(const std::string& what) {
  const char* reason = CPLGetLastErrorMsg();
  return Status::failure("GeoPackage: " + what +
                         (reason != nullptr && *reason != '\0' ? ": " + std::string(reason) : ""));
}

struct SpatialReference {
  OGRSpatialReferenceH h = OSRNewSpatialReference(nullptr);
  ~SpatialReference() { OSRRelease(h); }
  SpatialReference() = default;
  SpatialReference(const SpatialReference&) = delete;
  SpatialReference& operator=(const SpatialReference&) = delete;
};

struct Feature {
  OGRFeatureH h;
  explicit Feature(OGRLayerH layer) : h(OGR_F_Create(OGR_L_GetLayerDefn(layer))) {}
  ~Feature() { OGR_F_Destroy(h); }
  Feature(const Feature&) = delete;
  Feature& operator=(const Feature&) = delete;
};

// A file in GDAL's memory file system, removed with what GDAL made beside it.
struct MemoryFile {
  std::string path;
  ~MemoryFile() { VSIUnlink(path.c_str()); }
};

// The dataset, closed (and so written out) by close() or when it goes out of scope.
struct Dataset {
  GDALDatasetH h = nullptr;
  ~Dataset() { close(); }
  bool close() {
    if (h == nullptr) return true;
    // GDAL reports a failure to write out as an error message, not as a result.
    CPLErrorReset();
    GDALClose(h);
    h = nullptr;
    return CPLGetLastErrorType() != CE_Failure && CPLGetLastErrorType() != CE_Fatal;
  }
};

// A coordinate system by its EPSG code, with x east and y north; or the undefined Cartesian one,
// which GDAL writes as the GeoPackage's srs_id -1.
Status set_crs(int epsg, SpatialReference& srs) {
  if (epsg == 0) {
    OSRSetLocalCS(srs.h, "Undefined Cartesian SRS");
    return Status();
  }
  if (OSRImportFromEPSG(srs.h, epsg) != OGRERR_NONE) {
    return Status::failure("EPSG:" + std::to_string(epsg) + " is no coordinate system GDAL knows");
  }
  OSRSetAxisMappingStrategy(srs.h, OAMS_TRADITIONAL_GIS_ORDER);
  return Status();
}

Status add_field(OGRLayerH layer, const std::string& name, OGRFieldType type) {
  OGRFieldDefnH field = OGR_Fld_Create(name.c_str(), type);
  const OGRErr made = OGR_L_CreateField(layer, field, TRUE);
  OGR_Fld_Destroy(field);
  return made == OGRERR_NONE ? Status() : gdal_failure("cannot add the field " + name);
}

void set_real(OGRFeatureH feature, int field, double value) {
  if (std::isnan(value)) {
    OGR_F_SetFieldNull(feature, field);
  } else {
    OGR_F_SetFieldDouble(feature, field, value);
  }
}

void add_point(OGRGeometryH geometry, const Catchment& c, std::int32_t node) {
  const nodes_type& n = c.DS.Node[static_cast<std::size_t>(node - 1)];
  OGR_G_AddPoint_2D(geometry, n.x, n.y);
}

Status write_elements(GDALDatasetH ds, const Catchment& c, const SpatialReference& srs) {
  OGRLayerH layer = GDALDatasetCreateLayer(ds, "elements", srs.h, wkbPolygon, nullptr);
  if (layer == nullptr) return gdal_failure("cannot create the layer elements");
  for (const JoinColumn& column : kJoinColumns) {
    const OGRFieldType type = column.value == JoinValue::time_mean ? OFTReal : OFTInteger;
    if (Status s = add_field(layer, std::string(column.header), type); !s.ok()) return s;
  }
  for (const char* name : {"area", "zmin", "zmax"}) {
    if (Status s = add_field(layer, name, OFTReal); !s.ok()) return s;
  }
  const int extra = static_cast<int>(kJoinColumns.size());
  for (std::size_t k = 0; k < c.DS.Ele.size(); ++k) {
    const element_type& e = c.DS.Ele[k];
    Feature feature(layer);
    OGR_F_SetFID(feature.h, static_cast<GIntBig>(k + 1));
    for (std::size_t i = 0; i < kJoinColumns.size(); ++i) {
      const double value = c.table.columns[i][k];
      if (kJoinColumns[i].value == JoinValue::time_mean) {
        set_real(feature.h, static_cast<int>(i), value);
      } else {
        OGR_F_SetFieldInteger(feature.h, static_cast<int>(i), static_cast<int>(value));
      }
    }
    set_real(feature.h, extra, e.area);
    set_real(feature.h, extra + 1, e.zmin);
    set_real(feature.h, extra + 2, e.zmax);
    OGRGeometryH ring = OGR_G_CreateGeometry(wkbLinearRing);
    for (std::int32_t r : {e.node[0], e.node[1], e.node[2], e.node[0]})
      add_point(ring, c, r);
    OGRGeometryH polygon = OGR_G_CreateGeometry(wkbPolygon);
    OGR_G_AddGeometryDirectly(polygon, ring);
    OGR_F_SetGeometryDirectly(feature.h, polygon);
    if (OGR_L_CreateFeature(layer, feature.h) != OGRERR_NONE) {
      return gdal_failure("cannot write element " + std::to_string(k + 1));
    }
  }
  return Status();
}

Status write_river(GDALDatasetH ds, const Catchment& c, const std::vector<double>& discharge,
                   const SpatialReference& srs) {
  OGRLayerH layer = GDALDatasetCreateLayer(ds, "river", srs.h, wkbLineString, nullptr);
  if (layer == nullptr) return gdal_failure("cannot create the layer river");
  if (Status s = add_field(layer, "index", OFTInteger); !s.ok()) return s;
  if (Status s = add_field(layer, "down", OFTInteger); !s.ok()) return s;
  const bool with_discharge = !discharge.empty();
  if (with_discharge) {
    if (Status s = add_field(layer, "discharge", OFTReal); !s.ok()) return s;
  }
  for (std::size_t k = 0; k < c.DS.Riv.size(); ++k) {
    const river_segment_type& s = c.DS.Riv[k];
    Feature feature(layer);
    OGR_F_SetFID(feature.h, static_cast<GIntBig>(k + 1));
    OGR_F_SetFieldInteger(feature.h, 0, s.index);
    OGR_F_SetFieldInteger(feature.h, 1, s.down);
    if (with_discharge) set_real(feature.h, 2, discharge[k]);
    OGRGeometryH line = OGR_G_CreateGeometry(wkbLineString);
    add_point(line, c, s.FromNode);
    add_point(line, c, s.ToNode);
    OGR_F_SetGeometryDirectly(feature.h, line);
    if (OGR_L_CreateFeature(layer, feature.h) != OGRERR_NONE) {
      return gdal_failure("cannot write segment " + std::to_string(k + 1));
    }
  }
  return Status();
}

Status check_geopackage(int epsg) {
  const QuietGdal quiet;
  SpatialReference srs;
  Status s = set_crs(epsg, srs);
  return s.ok() ? s : Status::failure("basinpost-report: --crs: " + s.message());
}

Status make_geopackage(const Catchment& c, const std::vector<double>& discharge_means, int epsg,
                       std::string& bytes) {
  const QuietGdal quiet;
  GDALAllRegister();
  GDALDriverH driver = GDALGetDriverByName("GPKG");
  if (driver == nullptr) return gdal_failure("GDAL has no GeoPackage driver");
  SpatialReference srs;
  if (Status s = set_crs(epsg, srs); !s.ok()) return Status::failure("GeoPackage: " + s.message());

  // A name of this thread's own in the memory file system.
  MemoryFile file{"/vsimem/basinpost-report-" + std::to_string(::getpid()) + "-" +
                  std::to_string(std::hash<std::thread::id>{}(std::this_thread::get_id())) +
                  ".gpkg"};
  Dataset ds;
  ds.h = GDALCreate(driver, file.path.c_str(), 0, 0, 0, GDT_Unknown, nullptr);
  if (ds.h == nullptr) return gdal_failure("cannot create it");
  GDALSetMetadataItem(ds.h, "GENERATOR", "basinpost-report", nullptr);
  // One transaction for all features: committing each one would take far longer.
  if (GDALDatasetStartTransaction(ds.h, FALSE) != OGRERR_NONE)
    return gdal_failure("cannot start writing");
  if (Status s = write_elements(ds.h, c, srs); !s.ok()) return s;
  if (Status s = write_river(ds.h, c, discharge_means, srs); !s.ok()) return s;
  if (GDALDatasetCommitTransaction(ds.h) != OGRERR_NONE) return gdal_failure("cannot write it");
  if (!ds.close()) return gdal_failure("cannot finish it");

  vsi_l_offset length = 0;
  GByte* data = VSIGetMemFileBuffer(file.path.c_str(), &length, FALSE);
  if (data == nullptr) return gdal_failure("cannot take it from memory");
  bytes.assign(reinterpret_cast<const char*>(data), static_cast<std::size_t>(length));
  return Status();
}

}  // namespace

}  // namespace basinpost::report

const void* basinpost_report_geopackage_module() {
  static constexpr basinpost::report::GeopackageModule module{
      basinpost::report::kGeopackageModuleVersion, basinpost::report::check_geopackage,
      basinpost::report::make_geopackage};
  return &module;
}
