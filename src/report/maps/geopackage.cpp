#include "report/maps/geopackage.hpp"

#if BASINPOST_WITH_GDAL
#include <dlfcn.h>
#include <unistd.h>

#include <cerrno>
#include <climits>

#include "report/maps/geopackage_module.hpp"
#endif

namespace basinpost::report {

bool is_geopackage(std::string_view head) {
  return head.size() >= 72 && head.substr(0, 16) == std::string_view("SQLite format 3\0", 16) &&
         head.substr(68, 4) == "GPKG";
}

#if BASINPOST_WITH_GDAL

namespace {

// The module's path: in the directory of this program's own file (or in the directory fixed when
// it was built), never one that the working directory or the environment could choose, so no
// model directory can plant a library.
Status module_path(std::string& path) {
#ifdef BASINPOST_GEOPACKAGE_MODULE_DIR
  path = std::string(BASINPOST_GEOPACKAGE_MODULE_DIR) + "/" + kGeopackageModuleName;
  return Status();
#else
  std::string self(PATH_MAX, '\0');
  const ssize_t length = ::readlink("/proc/self/exe", self.data(), self.size());
  if (length <= 0 || static_cast<std::size_t>(length) >= self.size()) {
    return Status::failure("basinpost-report: --gpkg: cannot find the program's own directory: " +
                           system_reason(length < 0 ? errno : ENAMETOOLONG));
  }
  self.resize(static_cast<std::size_t>(length));
  path = self.substr(0, self.rfind('/') + 1) + kGeopackageModuleName;
  return Status();
#endif
}

// The GeoPackage module, loaded on the first call; later calls find it loaded. It stays loaded
// until the program ends, as GDAL is not made to be unloaded.
Status load_module(const GeopackageModule*& module) {
  std::string path;
  if (Status s = module_path(path); !s.ok()) return s;
  void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    const char* reason = ::dlerror();
    return Status::failure("basinpost-report: --gpkg: cannot load the GeoPackage writer " + path +
                           ": " + (reason != nullptr ? reason : "unknown reason"));
  }
  using Entry = const GeopackageModule* (*)();
  const auto entry = reinterpret_cast<Entry>(::dlsym(handle, "basinpost_report_geopackage_module"));
  module = entry != nullptr ? entry() : nullptr;
  if (module == nullptr || module->version != kGeopackageModuleVersion) {
    return Status::failure("basinpost-report: --gpkg: " + path +
                           " is not the GeoPackage writer of this basinpost-report");
  }
  return Status();
}

}  // namespace

Status check_geopackage(const std::string& crs) {
  const GeopackageModule* module = nullptr;
  if (Status s = load_module(module); !s.ok()) return s;
  return module->check(crs);
}

Status make_geopackage(const Catchment& c, const std::string& crs, std::string& bytes) {
  const GeopackageModule* module = nullptr;
  if (Status s = load_module(module); !s.ok()) return s;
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
