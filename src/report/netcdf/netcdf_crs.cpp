/*
 * Turns a coordinate system definition, given as text, into the attributes of a CF grid mapping.
 * PROJ parses the text. A table keyed by EPSG projection method then says which method parameters
 * become which CF attributes, and the ellipsoid and prime meridian are appended. A projection
 * outside the table is no failure: the system is then described by its name and WKT, without a
 * mapping name or numeric attributes. Nothing is shared between calls, as each makes its own PROJ
 * context, which has to outlive the objects created in it.
 */
#include "report/netcdf/netcdf_crs.hpp"

#include <proj.h>

#include <array>
#include <cmath>
#include <cstring>
#include <numbers>
#include <string_view>

namespace basinpost::report {

namespace {

// A PROJ object, destroyed with its scope.
struct Object {
  PJ* p = nullptr;
  // Takes ownership of `object`, which may be null: PROJ returns null on failure and proj_destroy
  // accepts it, so callers test `p` before use.
  explicit Object(PJ* object) : p(object) {}
  ~Object() { proj_destroy(p); }
  // A copy would destroy the same PROJ object twice.
  Object(const Object&) = delete;
  Object& operator=(const Object&) = delete;
};

// A PROJ context with logging off, so that a definition PROJ rejects is reported through the
// returned Status alone. Declare it before every Object that uses it: destruction runs in reverse,
// and the objects must go first.
struct Context {
  PJ_CONTEXT* c = proj_context_create();
  Context() { proj_log_level(c, PJ_LOG_NONE); }
  ~Context() { proj_context_destroy(c); }
  Context(const Context&) = delete;
  Context& operator=(const Context&) = delete;
};

// A parameter of a CF grid mapping and the EPSG codes of the method parameters it is made of
// (two for the standard parallels).
struct MappingParameter {
  const char* name;
  // A null code marks an unused place; the values found keep this order within the attribute.
  std::array<const char*, 2> codes;
};

// One row of the table. A method with fewer than five parameters fills the rest with a null name,
// which crs_facts skips.
struct Mapping {
  const char* method;  // the EPSG code of the projection method
  const char* grid_mapping_name;
  std::array<MappingParameter, 5> parameters;
};

// The order of the parameters in a row is the order in which their attributes are given. Each
// method code occurs once, so at most one row matches.
constexpr Mapping kMappings[] = {
    {"9807",
     "transverse_mercator",
     {{{"scale_factor_at_central_meridian", {"8805", nullptr}},
       {"longitude_of_central_meridian", {"8802", nullptr}},
       {"latitude_of_projection_origin", {"8801", nullptr}},
       {"false_easting", {"8806", nullptr}},
       {"false_northing", {"8807", nullptr}}}}},
    {"9802",
     "lambert_conformal_conic",
     {{{"standard_parallel", {"8823", "8824"}},
       {"longitude_of_central_meridian", {"8822", nullptr}},
       {"latitude_of_projection_origin", {"8821", nullptr}},
       {"false_easting", {"8826", nullptr}},
       {"false_northing", {"8827", nullptr}}}}},
    {"9822",
     "albers_conical_equal_area",
     {{{"standard_parallel", {"8823", "8824"}},
       {"longitude_of_central_meridian", {"8822", nullptr}},
       {"latitude_of_projection_origin", {"8821", nullptr}},
       {"false_easting", {"8826", nullptr}},
       {"false_northing", {"8827", nullptr}}}}},
    {"9820",
     "lambert_azimuthal_equal_area",
     {{{"longitude_of_projection_origin", {"8802", nullptr}},
       {"latitude_of_projection_origin", {"8801", nullptr}},
       {"false_easting", {"8806", nullptr}},
       {"false_northing", {"8807", nullptr}},
       {nullptr, {nullptr, nullptr}}}}},
    {"9810",
     "polar_stereographic",
     {{{"straight_vertical_longitude_from_pole", {"8802", nullptr}},
       {"latitude_of_projection_origin", {"8801", nullptr}},
       {"scale_factor_at_projection_origin", {"8805", nullptr}},
       {"false_easting", {"8806", nullptr}},
       {"false_northing", {"8807", nullptr}}}}},
    {"9809",
     "stereographic",
     {{{"longitude_of_projection_origin", {"8802", nullptr}},
       {"latitude_of_projection_origin", {"8801", nullptr}},
       {"scale_factor_at_projection_origin", {"8805", nullptr}},
       {"false_easting", {"8806", nullptr}},
       {"false_northing", {"8807", nullptr}}}}},
};

// The value of the method parameter with the EPSG code `code`: angles in degrees, lengths in
// metres, scale factors as they are; false when the method has no such parameter.
bool parameter(PJ_CONTEXT* ctx, const PJ* conversion, const char* code, double& value) {
  const int count = proj_coordoperation_get_param_count(ctx, conversion);
  for (int i = 0; i < count; ++i) {
    const char* auth = nullptr;
    const char* param_code = nullptr;
    const char* category = nullptr;
    const char* unit = nullptr;
    // The factor takes the parameter's unit to SI: radians for angles, metres for lengths.
    double raw = 0.0, to_si = 1.0;
    if (!proj_coordoperation_get_param(ctx, conversion, i, nullptr, &auth, &param_code, &raw,
                                       nullptr, &to_si, &unit, nullptr, nullptr, &category))
      continue;
    if (param_code == nullptr || std::strcmp(param_code, code) != 0) continue;
    // Scale factors match neither category below and keep this raw value.
    value = raw;
    // Angles in degrees as they are; in other units (grads, radians) converted.
    const bool degrees = unit != nullptr && std::strcmp(unit, "degree") == 0;
    if (category != nullptr && std::strcmp(category, "angular") == 0 && !degrees) {
      // For example 50 grads: 50 × 0.015708 gives 0.7854 radians, which is 45 degrees. Degrees
      // skip this path, so that their values are not changed by rounding.
      value = raw * to_si * 180.0 / std::numbers::pi;
    } else if (category != nullptr && std::strcmp(category, "linear") == 0) {
      // For example a false easting of 2000000 US survey feet, at 0.3048006 metres each, becomes
      // about 609601.2 metres.
      value = raw * to_si;
    }
    return true;
  }
  return false;
}

void add_ellipsoid(PJ_CONTEXT* ctx, const PJ* crs, CrsFacts& facts) {
  Object ellipsoid(proj_get_ellipsoid(ctx, crs));
  double a = 0.0, b = 0.0, inverse_flattening = 0.0;
  int computed = 0;
  if (ellipsoid.p != nullptr &&
      proj_ellipsoid_get_parameters(ctx, ellipsoid.p, &a, &b, &computed, &inverse_flattening)) {
    facts.reals.push_back({"semi_major_axis", {a}});
    // A sphere has no finite inverse flattening, which PROJ reports as 0; its second axis is given
    // instead.
    if (inverse_flattening > 0.0) {
      facts.reals.push_back({"inverse_flattening", {inverse_flattening}});
    } else {
      facts.reals.push_back({"semi_minor_axis", {b}});
    }
  }
  Object meridian(proj_get_prime_meridian(ctx, crs));
  double longitude = 0.0, to_radians = 1.0;
  if (meridian.p != nullptr &&
      proj_prime_meridian_get_parameters(ctx, meridian.p, &longitude, &to_radians, nullptr)) {
    // Converted through radians, as the meridian may be in another unit: Paris, at 2.5969213
    // grads, becomes 2.33722917 degrees.
    facts.reals.push_back(
        {"longitude_of_prime_meridian", {longitude * to_radians * 180.0 / std::numbers::pi}});
  }
}

}  // namespace

Status crs_facts(const std::string& definition, CrsFacts& facts) {
  // Both failures below return before anything is filled in, so a failed call leaves `facts`
  // empty.
  facts = CrsFacts{};
  Context ctx;
  const std::string shown = definition.size() > 60 ? definition.substr(0, 57) + "..." : definition;
  // A PROJ string names a coordinate system only with +type=crs, which users leave out.
  const bool proj_string = definition.find("+proj=") != std::string::npos &&
                           definition.find("+type=crs") == std::string::npos;
  Object given(proj_create(ctx.c, (proj_string ? definition + " +type=crs" : definition).c_str()));
  if (given.p == nullptr || !proj_is_crs(given.p)) {
    return Status::failure("\"" + shown +
                           "\" is no coordinate system PROJ knows (give EPSG:N, WKT or a PROJ "
                           "string)");
  }
  // A PROJ string with a datum shift is a bound system: its own is the one it is bound from.
  Object source(proj_get_type(given.p) == PJ_TYPE_BOUND_CRS ? proj_get_source_crs(ctx.c, given.p)
                                                            : proj_clone(ctx.c, given.p));
  // Borrowed from `source` or `given`, so it is valid only while they live. Name, identifier, type
  // and projection are read from it, but the WKT from `given`, which keeps the datum shift.
  const PJ* crs_p = source.p != nullptr ? source.p : given.p;
  const char* authority = proj_get_id_auth_name(crs_p, 0);
  const char* id = proj_get_id_code(crs_p, 0);
  const std::string code =
      authority != nullptr && id != nullptr ? std::string(authority) + ":" + id : "";
  // Each WKT is copied at once: the next one replaces the text PROJ returned.
  const char* wkt2 = proj_as_wkt(ctx.c, given.p, PJ_WKT2_2019, nullptr);
  if (wkt2 == nullptr) return Status::failure("\"" + shown + "\" cannot be written as WKT");
  facts.wkt = wkt2;
  const char* gdal_wkt = proj_as_wkt(ctx.c, given.p, PJ_WKT1_GDAL, nullptr);
  // WKT1 cannot express every system; when PROJ gives none, spatial_ref is left out and the call
  // still succeeds.
  const std::string wkt1 = gdal_wkt != nullptr ? gdal_wkt : "";
  const PJ_TYPE type = proj_get_type(crs_p);
  facts.geographic = type == PJ_TYPE_GEOGRAPHIC_2D_CRS || type == PJ_TYPE_GEOGRAPHIC_3D_CRS;
  const char* name = proj_get_name(crs_p);

  std::string mapping;
  std::vector<std::pair<std::string, std::vector<double>>> parameters;
  if (facts.geographic) {
    mapping = "latitude_longitude";
  } else if (type == PJ_TYPE_PROJECTED_CRS) {
    // Null or without a method code, the conversion leaves `mapping` empty, as does a system that
    // is neither geographic nor projected.
    Object conversion(proj_crs_get_coordoperation(ctx.c, crs_p));
    const char* method = nullptr;
    if (conversion.p != nullptr &&
        proj_coordoperation_get_method_info(ctx.c, conversion.p, nullptr, nullptr, &method) &&
        method != nullptr) {
      for (const Mapping& m : kMappings) {
        if (std::strcmp(m.method, method) != 0) continue;
        mapping = m.grid_mapping_name;
        for (const MappingParameter& p : m.parameters) {
          if (p.name == nullptr) continue;
          std::vector<double> values;
          for (const char* parameter_code : p.codes) {
            double value = 0.0;
            if (parameter_code != nullptr && parameter(ctx.c, conversion.p, parameter_code, value))
              values.push_back(value);
          }
          // A conic with two standard parallels gives one attribute with two values; a parameter
          // that the conversion lacks gives no attribute rather than a zero.
          if (!values.empty()) parameters.push_back({p.name, values});
        }
      }
    }
  }
  if (!mapping.empty()) facts.texts.push_back({"grid_mapping_name", mapping});
  facts.texts.push_back({"long_name", name != nullptr ? name : shown});
  // Tests for the prefix only: identifiers of other authorities are not written as an epsg_code.
  if (code.rfind("EPSG:", 0) == 0) facts.texts.push_back({"epsg_code", code});
  facts.texts.push_back({"crs_wkt", facts.wkt});
  if (!wkt1.empty()) facts.texts.push_back({"spatial_ref", wkt1});
  // This assignment replaces the whole list, so it must come before add_ellipsoid, which appends
  // to it.
  facts.reals = parameters;
  if (!mapping.empty()) add_ellipsoid(ctx.c, crs_p, facts);
  return Status();
}

}  // namespace basinpost::report
