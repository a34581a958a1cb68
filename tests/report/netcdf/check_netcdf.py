#!/usr/bin/python3
"""Reads the NetCDF file that basinpost-report --netcdf wrote back with xarray and netCDF4 and
compares it with the model directory's own text files, read here without the post-processor:

  check_netcdf.py MODEL_DIR FILE.nc [--crs EPSG]   (--crs 32633, or 0 for UTM 33N as a PROJ string)

- the times decode to the date stamps of discharge.txt;
- every value of the twelve model output files, formatted with %f, is the text's token (nan
  for a value that is not a number), per face and per edge and step;
- the topologies are the mesh's nodes and elements and the river network's segments;
- the basin series are the report files' columns, the time means jointable.txt's;
- the conventions, the series' chunks and filters, and with --crs the grid mapping.

Prints the first mismatch and exits 1; exits 77, saying why, when xarray or netCDF4 is missing.
"""

import math
import os
import sys

try:
    import netCDF4
    import numpy as np
    import xarray as xr
except ImportError as missing:
    print("skipped: Debian's python3-xarray and python3-netcdf4 are needed (%s)" % missing)
    sys.exit(77)

SERIES = [("groundwater", "GW", True), ("unsaturated_storage", "unsat", True),
          ("interception_loss", "et0", True), ("transpiration", "et1", True),
          ("evaporation", "et2", True), ("recharge", "Rech", True)] + [
    ("river_flux_%d" % f, "rivFlx%d" % f, False) for f in range(1, 7)]
# Basin series: the report file and its column (after the date).
BASIN = [("basin_groundwater", "storage.txt", 1), ("basin_unsaturated_storage", "storage.txt", 2),
         ("basin_interception_loss", "et.txt", 1), ("basin_transpiration", "et.txt", 2),
         ("basin_evaporation", "et.txt", 3), ("basin_recharge", "recharge.txt", 1),
         ("outlet_discharge_depth", "recharge.txt", 2), ("outlet_discharge", "discharge.txt", 1),
         ("baseflow", "flowseparation.txt", 1), ("quickflow", "flowseparation.txt", 2)]
MEANS = [("gw_mean_m", 1), ("unsat_mean_m", 2), ("interception_mean_m_day", 3),
         ("transpiration_mean_m_day", 4), ("evaporation_mean_m_day", 5)]


def fail(text):
    print(text)
    sys.exit(1)


def fixed(value):
    """A value as the model's text holds it: "%f", nan for a value that is not a number."""
    return "nan" if math.isnan(value) else "%f" % value


def same_token(value, token):
    if token.lstrip("-").lower() in ("nan", "-nan"):
        return math.isnan(value)
    return fixed(value) == "%f" % float(token)


def words(path):
    with open(path) as f:
        return f.read().split()


def read_records(path, width, lead):
    """The records of a model output file: `lead` leading values, then `width` values."""
    tokens = words(path)
    size = width + lead
    return [tokens[i + lead:i + size] for i in range(0, len(tokens) - size + 1, size)]


def report_rows(path):
    with open(path) as f:
        lines = f.read().splitlines()[1:]
    return [line.split(",") for line in lines]


def check_values(ds, model, project, elements, segments, steps):
    for name, suffix, faces in SERIES:
        records = read_records(os.path.join(model, "%s.%s.txt" % (project, suffix)),
                               elements if faces else segments, 1 if faces else 0)
        values = ds[name].values
        if values.shape != (steps, elements if faces else segments):
            fail("%s: shape %s" % (name, values.shape))
        for n in range(steps):
            row = values[n]
            for k, token in enumerate(records[n]):
                if not same_token(float(row[k]), token):
                    fail("%s step %d %s %d: %s in the file, %s in the text"
                         % (name, n + 1, "face" if faces else "edge", k + 1, fixed(row[k]), token))


def check_topology(ds, model, project):
    tokens = words(os.path.join(model, project + ".mesh"))
    elements, nodes = int(tokens[0]), int(tokens[1])
    corners = [[int(t) for t in tokens[2 + 7 * k + 1:2 + 7 * k + 4]] for k in range(elements)]
    at = 2 + 7 * elements
    node = [[float(t) for t in tokens[at + 5 * k + 1:at + 5 * k + 5]] for k in range(nodes)]
    if ds["mesh"].attrs.get("cf_role") != "mesh_topology" or ds["mesh"].attrs.get(
            "topology_dimension") != 2:
        fail("mesh: %s" % ds["mesh"].attrs)
    connectivity = ds["face_node_connectivity"]
    if connectivity.attrs.get("start_index") != 1:
        fail("face_node_connectivity: start_index %s" % connectivity.attrs.get("start_index"))
    if connectivity.values.tolist() != corners:
        fail("face_node_connectivity differs from the mesh's elements")
    for name, column in (("node_x", 0), ("node_y", 1), ("zmin", 2), ("zmax", 3)):
        if ds[name].values.tolist() != [n[column] for n in node]:
            fail("%s differs from the mesh's nodes" % name)
    # Each element's signed area from its corners as the mesh lists them.
    for k, (a, b, c) in enumerate(corners):
        ax, ay = node[a - 1][0], node[a - 1][1]
        bx, by = node[b - 1][0], node[b - 1][1]
        cx, cy = node[c - 1][0], node[c - 1][1]
        area = 0.5 * ((bx - ax) * (cy - ay) - (by - ay) * (cx - ax))
        if abs(float(ds["area"].values[k]) - area) > 1e-9 * max(1.0, abs(area)):
            fail("area of face %d: %r, the corners give %r" % (k + 1, ds["area"].values[k], area))

    tokens = words(os.path.join(model, project + ".riv"))
    segments = int(tokens[0])
    riv = [[int(t) for t in tokens[1 + 11 * k:1 + 11 * k + 11]] for k in range(segments)]
    river = ds["river_network"].attrs
    if river.get("cf_role") != "mesh_topology" or river.get("topology_dimension") != 1:
        fail("river_network: %s" % river)
    if ds["edge_node_connectivity"].values.tolist() != [[s[1], s[2]] for s in riv]:
        fail("edge_node_connectivity differs from the segments' FromNode and ToNode")
    if ds["downstream"].values.tolist() != [s[3] for s in riv]:
        fail("downstream differs from the segments' down")
    if ds["outlet"].values.tolist() != [1 if s[3] == -3 else 0 for s in riv]:
        fail("outlet differs from the segments whose down is -3")
    return elements, segments


def check_report_files(ds, model):
    discharge = report_rows(os.path.join(model, "discharge.txt"))
    stamps = [np.datetime_as_string(t, unit="m").replace("-", "/").replace("T", " ")
              for t in ds["time"].values]
    if stamps != [row[0] for row in discharge]:
        fail("times: %s ... in the file, %s ... in discharge.txt"
             % (stamps[:2], [row[0] for row in discharge[:2]]))
    for name, report, column in BASIN:
        rows = report_rows(os.path.join(model, report))
        values = ds[name].values
        for n, row in enumerate(rows):
            if not same_token(float(values[n]), row[column]):
                fail("%s step %d: %s in the file, %s in %s"
                     % (name, n + 1, fixed(values[n]), row[column], report))
    if os.path.exists(os.path.join(model, "obs")):
        observed = words(os.path.join(model, "obs"))
        raw = netCDF4.Dataset(ds.encoding["source"]).variables["observed_discharge"]
        raw.set_auto_mask(False)
        for n in range(min(len(observed), len(discharge))):
            if not same_token(float(raw[n]), observed[n]):
                fail("observed_discharge step %d: %s, obs %s" % (n + 1, raw[n], observed[n]))
        for n in range(len(observed), len(discharge)):
            if not math.isnan(float(raw[n])):
                fail("observed_discharge step %d beyond the end of obs: %s" % (n + 1, raw[n]))
    elif "observed_discharge" in ds:
        fail("observed_discharge without an obs file")
    return len(discharge)


def check_means(ds, model):
    rows = report_rows(os.path.join(model, "jointable.txt"))
    for name, column in MEANS:
        for k, row in enumerate(rows):
            if not same_token(float(ds[name].values[k]), row[column]):
                fail("%s of face %d: %s, jointable.txt %s"
                     % (name, k + 1, fixed(ds[name].values[k]), row[column]))
    if ds["wet_steps"].values.tolist() != [int(row[6]) for row in rows]:
        fail("wet_steps differ from jointable.txt's maxGW")


def check_layout(path, steps, elements, epsg):
    with netCDF4.Dataset(path) as nc:
        if nc.data_model != "NETCDF4":
            fail("data model %s" % nc.data_model)
        if nc.getncattr("Conventions") != "CF-1.8 UGRID-1.0":
            fail("Conventions %r" % nc.getncattr("Conventions"))
        for attr in ("program", "program_version", "project", "model_directory", "date_created"):
            if attr not in nc.ncattrs():
                fail("no global attribute %s" % attr)
        for name, _, faces in SERIES:
            var = nc.variables[name]
            filters = var.filters()
            if not (filters.get("zlib") and filters.get("shuffle")):
                fail("%s: filters %s" % (name, filters))
            # A chunk holds about 2^16 values, steps and faces alike, so that one step and one
            # face are each read from a few chunks.
            time_chunk, across = var.chunking()
            if time_chunk * across > 2 ** 17:
                fail("%s: chunks of %s" % (name, var.chunking()))
            if var.getncattr("mesh") != ("mesh" if faces else "river_network"):
                fail("%s: mesh %s" % (name, var.getncattr("mesh")))
            if not math.isnan(var.getncattr("_FillValue")):
                fail("%s: _FillValue %s" % (name, var.getncattr("_FillValue")))
        if epsg is not None:
            # UTM zone 33 north, by its EPSG code (32633) or by a PROJ string (0 here).
            crs = nc.variables["crs"]
            if "crs_wkt" not in crs.ncattrs() or "UTM zone 33N" not in crs.crs_wkt:
                fail("crs: %s" % crs.__dict__)
            if epsg > 0 and crs.getncattr("epsg_code") != "EPSG:%d" % epsg:
                fail("crs: epsg_code %s" % crs.__dict__.get("epsg_code"))
            if (crs.grid_mapping_name != "transverse_mercator" or
                    crs.longitude_of_central_meridian != 15.0 or
                    crs.false_easting != 500000.0 or crs.semi_major_axis != 6378137.0):
                fail("crs of UTM zone 33N: %s" % crs.__dict__)
            if nc.variables["groundwater"].grid_mapping != "crs":
                fail("groundwater has no grid_mapping")


def main():
    model, path = sys.argv[1], sys.argv[2]
    epsg = int(sys.argv[4]) if len(sys.argv) > 4 and sys.argv[3] == "--crs" else None
    project = [f[:-5] for f in os.listdir(model) if f.endswith(".mesh")][0]
    ds = xr.open_dataset(path)
    elements, segments = check_topology(ds, model, project)
    steps = check_report_files(ds, model)
    check_values(ds, model, project, elements, segments, steps)
    check_means(ds, model)
    check_layout(path, steps, elements, epsg)
    print("ok: %d steps, %d faces, %d edges" % (steps, elements, segments))


if __name__ == "__main__":
    main()
