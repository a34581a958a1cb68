// A GeoPackage module of another build: its entry is there, but its table's version is not the
// program's, which must refuse it.

extern "C" const void* basinpost_report_geopackage_module() {
  static const int version = 0;
  return &version;
}
