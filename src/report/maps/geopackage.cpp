/*
 * Recognises a GeoPackage by its first bytes, and passes checking and making one to a separately
 * loaded module, so that this code calls no GDAL itself. Both entry points load the module first
 * and return the loader's failure as it stands. Without GDAL in the build they fail with one fixed
 * message.
 */
#include "report/maps/geopackage.hpp"

#if BASINPOST_WITH_GDAL
#include "report/maps/geopackage_module.hpp"
#include "report/modules/report_module.hpp"
#endif

namespace basinpost::report {

bool is_geopackage(std::string_view head) {
  // The size is tested first because substr throws when its start lies past the end; 72 is 68 + 4.
  // The explicit length 16 keeps the closing zero byte in the comparison.
  return head.size() >= 72 && head.substr(0, 16) == std::string_view("SQLite format 3\0", 16) &&
         head.substr(68, 4) == "GPKG";
}

#if BASINPOST_WITH_GDAL

namespace {

constexpr ReportModule kGeopackageWriter = {
    "--gpkg", "the GeoPackage writer", kGeopackageModuleName, "basinpost_report_geopackage_module",
    kGeopackageModuleVersion};

}  // namespace

Status check_geopackage(const std::string& crs) {
  const GeopackageModule* module = nullptr;
  if (Status s = load_report_module(kGeopackageWriter, module); !s.ok()) return s;
  return module->check(crs);
}

Status make_geopackage(const Catchment& c, const std::string& crs, std::string& bytes) {
  const GeopackageModule* module = nullptr;
  if (Status s = load_report_module(kGeopackageWriter, module); !s.ok()) return s;
  return module->make(c, crs, bytes);
}

#else

namespace {

Status not_built() {
  return Status::failure(
      "basinpost-report: --gpkg: this basinpost-report was built without GDAL, which writes "
      "GeoPackages (tools/setup gdal installs it; then configure and build again)");
}

}  // namespace

Status check_geopackage(const std::string&) {
  return not_built();
}

Status make_geopackage(const Catchment&, const std::string&, std::string&) {
  return not_built();
}

#endif

}  // namespace basinpost::report
