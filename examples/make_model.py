#!/usr/bin/env python3
"""Writes a synthetic model directory for the post-processor.

The directory holds what a run of the distributed hydrological model leaves behind: the
triangular mesh, the river network, the six per-element output series (groundwater head,
unsaturated storage, interception loss, transpiration, evaporation, recharge), the six river
flux series, the parameter and calibration files, start.txt, and optionally an observed
discharge series and an outlet choice.

The catchment is a rectangle of triangulated cells whose surface slopes down a valley towards
an outlet at its western edge. About three in ten elements are listed clockwise, as meshes from
some generators are, so their signed areas are negative while the basin's total stays positive.
Every series is a smooth seasonal cycle plus noise, written one record per line with six
decimals, the way the model writes its reals.

With --ensemble N it writes N such directories run001, run002, ... under --out, the runs of a
calibration: each with its own sample of the calibration values and a simulated discharge that
depends on them, all other files shared (see write_ensemble).

The output is fully determined by the options: the same --seed gives the same files byte for
byte, whatever --jobs is.
"""

import argparse
import datetime
import math
import os
import random
import shutil
import sys
import time
from concurrent.futures import ProcessPoolExecutor

CELL = 100.0  # side of one mesh cell in metres
CLOCKWISE_SHARE = 0.3  # share of elements listed clockwise
NOISE_POOL = 65521  # noise values drawn per series; each step reads a window of them
NOISE_CLIP = 3.0  # noise is standard normal, clipped to +-3 so that bounds can be guaranteed
YEAR_DAYS = 365.25

ELEMENT_SERIES = ["GW", "unsat", "et0", "et1", "et2", "Rech"]
RIVER_SERIES = ["rivFlx%d" % f for f in range(1, 7)]


# ---------------------------------------------------------------------------------------------
# Mesh


def build_mesh(n_elements, rng):
    """Triangulates a near-square grid of cells, row by row, and keeps the first n_elements
    triangles. Returns (nodes, elements): nodes as [x, y, zmin, zmax], elements as
    [n1, n2, n3, nabr1, nabr2, nabr3] with 1-based references (neighbour 0 on the boundary)."""
    cells = max(1, (n_elements + 1) // 2)
    rows = max(1, int(math.sqrt(cells)))
    cols = -(-cells // rows)
    width, height = cols * CELL, rows * CELL

    def grid(i, j):
        return j * (cols + 1) + i

    # Corner triples in grid numbering, all counterclockwise; the diagonal alternates by cell.
    triangles = []
    for j in range(rows):
        for i in range(cols):
            p00, p10, p01, p11 = grid(i, j), grid(i + 1, j), grid(i, j + 1), grid(i + 1, j + 1)
            if (i + j) % 2 == 0:
                triangles += [[p00, p10, p11], [p00, p11, p01]]
            else:
                triangles += [[p00, p10, p01], [p10, p11, p01]]
    triangles = triangles[:n_elements]

    # Number the nodes that the kept triangles use, in grid order.
    used = sorted({p for tri in triangles for p in tri})
    number = {p: k + 1 for k, p in enumerate(used)}

    nodes = []
    for p in used:
        i, j = p % (cols + 1), p // (cols + 1)
        x, y = i * CELL, j * CELL
        # Interior nodes are shifted a little so that the elements are not all alike; a shift
        # below a quarter cell keeps every triangle's orientation.
        if 0 < i < cols and 0 < j < rows:
            x += rng.uniform(-0.2, 0.2) * CELL
            y += rng.uniform(-0.2, 0.2) * CELL
        # Surface: falls along the valley towards the outlet at x = 0 and rises to both sides
        # of the valley line y = height / 2.
        along = x / max(width, CELL)
        across = abs(y - height / 2) / max(height / 2, CELL)
        zmax = 250.0 + 0.015 * x + 0.04 * abs(y - height / 2) + rng.uniform(-0.4, 0.4)
        # Regolith is thick in the valley bottom and thin on the upper slopes: 2 to 6 m.
        depth = 5.6 - 2.4 * across - 1.0 * along + rng.uniform(-0.3, 0.3)
        depth = min(6.0, max(2.0, depth))
        nodes.append([x, y, zmax - depth, zmax])

    elements = [[number[p] for p in tri] for tri in triangles]

    # A sizeable share of the elements is listed clockwise: swapping two corners flips the sign
    # of the signed area.
    for k in rng.sample(range(len(elements)), round(CLOCKWISE_SHARE * len(elements))):
        elements[k][1], elements[k][2] = elements[k][2], elements[k][1]

    # Neighbour i is the element across the edge opposite corner i.
    edges = {}
    for k, tri in enumerate(elements):
        for i in range(3):
            edges.setdefault(frozenset((tri[(i + 1) % 3], tri[(i + 2) % 3])), []).append(k)
    records = []
    for k, tri in enumerate(elements):
        nabr = []
        for i in range(3):
            sharing = edges[frozenset((tri[(i + 1) % 3], tri[(i + 2) % 3]))]
            other = [e for e in sharing if e != k]
            nabr.append(other[0] + 1 if other else 0)
        records.append(tri + nabr)
    return nodes, records, (width, height)


def element_properties(nodes, elements, extent):
    """Per element: signed area, regolith depth (zmax - zmin of the corner means), and a wetness
    index in [0, 1] that is high in the valley bottom near the outlet."""
    width, height = extent
    props = []
    for rec in elements:
        a, b, c = (nodes[r - 1] for r in rec[:3])
        area = 0.5 * ((b[0] - a[0]) * (c[1] - a[1]) - (b[1] - a[1]) * (c[0] - a[0]))
        zmin = (b[2] + a[2] + c[2]) / 3.0
        zmax = (b[3] + a[3] + c[3]) / 3.0
        cx, cy = (a[0] + b[0] + c[0]) / 3.0, (a[1] + b[1] + c[1]) / 3.0
        across = abs(cy - height / 2) / max(height / 2, CELL)
        along = cx / max(width, CELL)
        wetness = max(0.0, min(1.0, math.exp(-2.5 * across) * (1.0 - 0.35 * along)))
        props.append((area, zmax - zmin, wetness))
    return props


def write_mesh(path, nodes, elements):
    lines = ["%d\t%d" % (len(elements), len(nodes))]
    for k, rec in enumerate(elements):
        lines.append("%d\t%d\t%d\t%d\t%d\t%d\t%d" % (k + 1, *rec))
    for k, (x, y, zmin, zmax) in enumerate(nodes):
        lines.append("%d\t%lf\t%lf\t%lf\t%lf" % (k + 1, x, y, zmin, zmax))
    with open(path, "w") as f:
        f.write("\n".join(lines) + "\n")


# ---------------------------------------------------------------------------------------------
# River network


def build_river(n_segments, nodes, elements, rng):
    """Builds a tree of segments draining to one outlet. Returns the records in file order
    (headwaters first, the outlet last) as lists of 11 integers, and per segment its share of
    the contributing network (1 at the outlet)."""
    # Tree in topological numbering t = 0 (outlet) .. n-1; each segment drains to one of the
    # few segments numbered just below it, so the network is a main stem with tributaries.
    parent = [-1] + [rng.randint(max(0, t - 3), t - 1) for t in range(1, n_segments)]
    upstream = [1] * n_segments
    for t in range(n_segments - 1, 0, -1):
        upstream[parent[t]] += upstream[t]

    # Segment ends are mesh nodes, ordered by their distance from the outlet at the western
    # edge of the valley, so that every segment starts further upstream than its downstream one.
    height = max(n[1] for n in nodes)
    by_distance = sorted(range(len(nodes)),
                         key=lambda k: math.hypot(nodes[k][0], nodes[k][1] - height / 2))
    ends = by_distance[: n_segments + 1]
    if len(ends) < n_segments + 1:  # more segments than nodes: reuse nodes
        ends = [by_distance[t % len(by_distance)] for t in range(n_segments + 1)]
    top_node = [ends[t + 1] for t in range(n_segments)]  # 0-based node at the upstream end

    touching = {}
    for k, rec in enumerate(elements):
        for r in rec[:3]:
            touching.setdefault(r - 1, []).append(k + 1)

    # File numbering: the last segment of the tree comes first, the outlet last.
    file_number = [n_segments - t for t in range(n_segments)]
    records = [None] * n_segments
    for t in range(n_segments):
        from_node = top_node[t] + 1
        to_node = (top_node[parent[t]] if parent[t] >= 0 else ends[0]) + 1
        down = file_number[parent[t]] if parent[t] >= 0 else -3
        beside = touching.get(top_node[t], [0])
        left = beside[0]
        right = beside[-1] if len(beside) > 1 else 0
        shape = 1 + min(2, upstream[t] * 3 // (n_segments + 1))  # wider channels downstream
        material = rng.randint(1, 2)
        records[file_number[t] - 1] = [file_number[t], from_node, to_node, down, left, right,
                                       shape, material, 1, 0, 0]
    share = [0.0] * n_segments
    for t in range(n_segments):
        share[file_number[t] - 1] = upstream[t] / n_segments
    return records, share


def write_river(path, records):
    lines = ["%d" % len(records)]
    lines += ["\t".join(str(v) for v in rec) for rec in records]
    # The model follows the segment records with its shape and material tables; the
    # post-processor never reads them, but a real file has them.
    lines += ["Shape\t3",
              "1\t0.500000\t1\t2.000000",
              "2\t1.000000\t1\t4.000000",
              "3\t1.500000\t1\t8.000000",
              "Material\t2",
              "1\t0.040000\t0.000012\t0.000008\t1.000000",
              "2\t0.030000\t0.000020\t0.000010\t0.500000"]
    with open(path, "w") as f:
        f.write("\n".join(lines) + "\n")


# ---------------------------------------------------------------------------------------------
# Output series


def write_series(task):
    """Writes one model output file: per step, value = base + amp * season + spread * noise for
    every entity, with season = cos(2 pi (day - peak_day) / 365.25). Element files lead each
    record with the step's time in minutes. Returns (name, count of entities whose value lay
    above `threshold` in some steps and not in others) when thresholds are given."""
    (path, seed_key, base, amp, spread, peak_day, steps, interval, start_doy, with_time,
     threshold) = task
    rng = random.Random(seed_key)
    n = len(base)
    pool_size = max(NOISE_POOL, 2 * n + 1)
    pool = [max(-NOISE_CLIP, min(NOISE_CLIP, rng.gauss(0.0, 1.0))) for _ in range(pool_size)]
    pool += pool[:n]

    # One "%lf" conversion per value, formed for the whole record at once.
    record = "\t".join(["%.6f"] * (n + (1 if with_time else 0))) + "\n"
    above_once = [False] * n
    below_once = [False] * n
    with open(path, "w", buffering=1 << 20) as f:
        for t in range(steps):
            day = start_doy + t * interval / 1440.0
            season = math.cos(2.0 * math.pi * (day - peak_day) / YEAR_DAYS)
            start = rng.randrange(pool_size)
            noise = pool[start:start + n]
            values = [b + season * a + s * z for b, a, s, z in zip(base, amp, spread, noise)]
            if threshold is not None:
                for k, (v, th) in enumerate(zip(values, threshold)):
                    if v > th:
                        above_once[k] = True
                    else:
                        below_once[k] = True
            if with_time:
                values.insert(0, t * interval)
            f.write(record % tuple(values))
    if threshold is None:
        return None
    return sum(1 for a, b in zip(above_once, below_once) if a and b)


def element_tasks(stem, seed, props, steps, interval, start_doy):
    rng = random.Random("%s/vegetation" % seed)
    veg = [rng.uniform(0.5, 1.0) for _ in props]
    depth = [d for _, d, _ in props]
    wet = [w for _, _, w in props]

    # Groundwater head above bedrock (m): regolith depth less the depth to the water table.
    # The wettest third of the elements, ranked by wetness, has its water table within 0.3 m
    # of the surface in the wet season (late winter) and below it in the dry season; the
    # others stay drier. The head stays above bedrock and below the surface.
    rank = sorted(range(len(wet)), key=lambda k: -wet[k])
    dryness = [0.0] * len(wet)
    for position, k in enumerate(rank):
        dryness[k] = position / max(1, len(wet) - 1)
    table = [min(0.55 + 1.6 * q * q, 0.75 * d - 0.54) for q, d in zip(dryness, depth)]
    gw = ([d - w for d, w in zip(depth, table)], [0.45] * len(depth), [0.03] * len(depth),
          45.0)
    # Unsaturated storage (m): larger on the drier slopes, high in the wet season.
    u0 = [0.15 + 0.75 * (1.0 - w) for w in wet]
    unsat = (u0, [0.35 * u for u in u0], [0.03 * u for u in u0], 45.0)
    # Interception loss, transpiration, evaporation (m/day): small, peaking in summer.
    i0 = [0.0008 * v for v in veg]
    et0 = (i0, [0.6 * x for x in i0], [0.1 * x for x in i0], 200.0)
    t0 = [0.0025 * v for v in veg]
    et1 = (t0, [0.8 * x for x in t0], [0.06 * x for x in t0], 200.0)
    e0 = [0.0012 * (1.2 - v) for v in veg]
    et2 = (e0, [0.7 * x for x in e0], [0.08 * x for x in e0], 200.0)
    # Recharge (m/day): mostly downward in the wet season; capillary rise (negative) can occur.
    r0 = [0.0006 + 0.0008 * (1.0 - w) for w in wet]
    rech = (r0, [0.9 * x for x in r0], [0.4 * x for x in r0], 45.0)

    threshold = [d - 0.3 for d in depth]
    tasks = []
    for name, (base, amp, spread, peak) in zip(ELEMENT_SERIES, [gw, unsat, et0, et1, et2, rech]):
        tasks.append(("%s.%s.txt" % (stem, name), "%s/%s" % (seed, name), base, amp, spread,
                      peak, steps, interval, start_doy, True,
                      threshold if name == "GW" else None))
    return tasks


def river_tasks(stem, seed, share, steps, interval, start_doy):
    rng = random.Random("%s/exchange" % seed)
    # File 1: segment discharge, growing with the contributing network, at most about 10.
    q0 = [6.0 * s for s in share]
    tasks = [("%s.rivFlx1.txt" % stem, "%s/rivFlx1" % seed, q0, [0.5 * q for q in q0],
              [0.06 * q for q in q0], 45.0)]
    # Files 2 to 6: exchange fluxes with the banks, the aquifer and the bed, of either sign:
    # gaining reaches in the wet season, some reaches losing all year.
    for f in range(2, 7):
        scale = [rng.uniform(0.01, 0.3) * (0.3 + s) for s in share]
        base = [x * rng.uniform(-0.6, 0.8) for x in scale]
        tasks.append(("%s.rivFlx%d.txt" % (stem, f), "%s/rivFlx%d" % (seed, f), base,
                      [0.8 * x for x in scale], [0.15 * x for x in scale], 45.0))
    return [t + (steps, interval, start_doy, False, None) for t in tasks]


def write_observations(path, seed, share, steps, interval, start_doy):
    """Observed discharge at the chosen outlet: the same seasonal cycle as the simulation, with
    its own bias and measurement noise, never negative."""
    rng = random.Random("%s/obs" % seed)
    q = 6.0 * share
    lines = []
    for t in range(steps):
        day = start_doy + t * interval / 1440.0
        season = math.cos(2.0 * math.pi * (day - 52.0) / YEAR_DAYS)
        value = 0.9 * q * (1.0 + 0.55 * season) * (1.0 + 0.12 * rng.gauss(0.0, 1.0))
        lines.append("%.6f" % max(0.0, value))
    with open(path, "w") as f:
        f.write("\n".join(lines) + ("\n" if lines else ""))


# ---------------------------------------------------------------------------------------------
# Parameter, calibration and start files


def write_parameters(path, interval, steps):
    """Model control parameters: output switches, solver settings and times. The output
    interval of the series is the 24th number."""
    switches = "\t".join(["1"] * 6 + ["0"] * 6)  # 12 output switches
    solver = "\t".join(["1", "0", "1", "0", "0", "1"])  # 6 solver flags
    tolerances = "0.000100\t0.000001\t0.000010\t1.000000\t0.000000"  # 5 numbers
    times = "%.6f\t0.000000\t%.6f\t1440.000000\t1.000000" % (interval, steps * interval)
    with open(path, "w") as f:
        f.write("\n".join([switches, solver, tolerances, times]) + "\n")


def calibration_numbers(seed):
    """The 27 numbers of a calibration file, in six groups as the model writes them."""
    rng = random.Random("%s/calib" % seed)

    def near(value):
        return value * rng.uniform(0.8, 1.25)

    return [
        [near(0.000012), near(0.000004), near(0.000020), near(0.000100), near(0.000050)],
        [near(0.100000), near(0.500000), near(0.600000), 0.400000, near(1.200000), near(1.800000)],
        [near(0.020000), near(0.010000), near(0.800000), near(0.200000), near(0.000010)],
        [1.000000, 1.000000, 1.000000, near(1.000000), near(1.000000)],
        [near(0.000040), near(0.000012), near(0.000008), 1.000000, near(1.500000), near(3.000000)],
        [1.000000, 1.000000],
    ]


def write_calibration(path, groups):
    with open(path, "w") as f:
        for g in groups:
            f.write("\t".join("%.6f" % v for v in g) + "\n")


# ---------------------------------------------------------------------------------------------


def parse_date(text):
    try:
        return datetime.datetime.strptime(text, "%Y%m%d").date()
    except ValueError:
        raise argparse.ArgumentTypeError("expected a date YYYYMMDD, got %r" % text)


def positive(text):
    value = int(text)
    if value < 1:
        raise argparse.ArgumentTypeError("expected a whole number of at least 1, got %r" % text)
    return value


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--out", default=".", help="model directory to write (created)")
    parser.add_argument("--project", default="sh", help="project name, the stem of file names")
    parser.add_argument("--elements", type=positive, default=40)
    parser.add_argument("--segments", type=positive, default=5)
    parser.add_argument("--steps", type=int, default=365, help="output steps")
    parser.add_argument("--interval", type=float, default=1440.0,
                        help="output interval in minutes (default 1440)")
    parser.add_argument("--start", type=parse_date, default=parse_date("20040101"),
                        help="start date YYYYMMDD (default 20040101)")
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--no-obs", action="store_true", help="write no observation file")
    parser.add_argument("--obs-steps", type=int, default=None,
                        help="observed values to write (default: one per step)")
    parser.add_argument("--outlet-id", type=int, default=None,
                        help="write outletID choosing this 1-based segment")
    parser.add_argument("--jobs", type=positive, default=min(12, os.cpu_count() or 1),
                        help="processes writing the series (does not change the output)")
    parser.add_argument("--ensemble", type=positive, default=None, metavar="N",
                        help="write N runs run001, run002, ... under --out with sampled "
                             "calibration values, and runs.txt listing them")
    args = parser.parse_args(argv)
    if args.steps < 0:
        parser.error("--steps must not be negative")

    if args.ensemble is not None:
        return write_ensemble(args)
    began = time.monotonic()
    model = write_model(args.out, args)
    size = sum(os.path.getsize(os.path.join(args.out, n)) for n in os.listdir(args.out)
               if os.path.isfile(os.path.join(args.out, n)))
    print("%s: %d elements (%d clockwise), %d nodes, total signed area %.1f m2, "
          "%d segments, %d steps of %g min; %d elements both wet and dry; %.1f MB in %.1f s"
          % (args.out, model["elements"], model["clockwise"], model["nodes"],
             model["total_area"], model["segments"], args.steps, args.interval,
             model["both_wet_and_dry"], size / 1e6, time.monotonic() - began))
    return 0


def write_model(out, args):
    """Writes one complete model directory; returns what the ensemble runs share with it."""
    os.makedirs(out, exist_ok=True)
    stem = os.path.join(out, args.project)
    start_doy = args.start.timetuple().tm_yday - 1

    nodes, elements, extent = build_mesh(args.elements, random.Random("%s/mesh" % args.seed))
    write_mesh(stem + ".mesh", nodes, elements)
    props = element_properties(nodes, elements, extent)
    rivers, share = build_river(args.segments, nodes, elements,
                                random.Random("%s/riv" % args.seed))
    write_river(stem + ".riv", rivers)

    write_parameters(stem + ".para", args.interval, args.steps)
    write_calibration(stem + ".calib", calibration_numbers(args.seed))
    with open(os.path.join(out, "start.txt"), "w") as f:
        # The year in four digits, as basinpost reads it (strftime's %Y drops the leading zeros
        # of the years before 1000).
        start = args.start
        f.write("%04d%02d%02d\n" % (start.year, start.month, start.day))

    # Optional inputs; a stale file from an earlier generation would change the run.
    outlet = len(rivers)  # the outlet is the last segment of the file
    for name, wanted in (("obs", not args.no_obs), ("outletID", args.outlet_id is not None)):
        if not wanted and os.path.exists(os.path.join(out, name)):
            os.remove(os.path.join(out, name))
    if args.outlet_id is not None:
        with open(os.path.join(out, "outletID"), "w") as f:
            f.write("%d\n" % args.outlet_id)
        if 1 <= args.outlet_id <= len(rivers):
            outlet = args.outlet_id
    if not args.no_obs:
        obs_steps = args.steps if args.obs_steps is None else max(0, args.obs_steps)
        write_observations(os.path.join(out, "obs"), args.seed, share[outlet - 1],
                           obs_steps, args.interval, start_doy)

    tasks = (element_tasks(stem, args.seed, props, args.steps, args.interval, start_doy)
             + river_tasks(stem, args.seed, share, args.steps, args.interval, start_doy))
    if args.jobs > 1:
        with ProcessPoolExecutor(max_workers=min(args.jobs, len(tasks))) as pool:
            results = list(pool.map(write_series, tasks))
    else:
        results = [write_series(t) for t in tasks]

    return {"elements": len(elements), "clockwise": sum(1 for a, _, _ in props if a < 0),
            "nodes": len(nodes), "total_area": sum(a for a, _, _ in props),
            "segments": len(rivers), "share": share, "both_wet_and_dry": results[0],
            "start_doy": start_doy}


# ---------------------------------------------------------------------------------------------
# Ensemble of runs with sampled calibration values

# The 1-based positions in the calibration file of the 16 values that basinpost labels in
# calib.txt. An ensemble run samples each of them as a multiplier between 1/2 and 2.
LABELLED_POSITIONS = [1, 2, 3, 4, 5, 8, 9, 10, 11, 20, 21, 22, 23, 24, 26, 27]
POROSITY, TRANSPIRATION, RIV_ROUGH = 9, 20, 22
MULTIPLIER_RANGE = (0.5, 2.0)


def sample_calibration(seed, runs):
    """A Latin hypercube of the labelled multipliers, log-uniform in MULTIPLIER_RANGE: for each
    value every one of `runs` equal strata holds exactly one run. Returns per run a dict from
    position to multiplier, rounded to the six decimals that the calibration file keeps."""
    rng = random.Random("%s/ensemble" % seed)
    lo, hi = (math.log(v) for v in MULTIPLIER_RANGE)
    samples = [{} for _ in range(runs)]
    for position in LABELLED_POSITIONS:
        strata = list(range(runs))
        rng.shuffle(strata)
        for k in range(runs):
            u = (strata[k] + rng.random()) / runs
            samples[k][position] = float("%.6f" % math.exp(lo + u * (hi - lo)))
    return samples


def write_run_discharge(path, seed, run, values, share, steps, interval, start_doy):
    """River flux file 1 of one ensemble run. Every segment carries the observed seasonal cycle
    of its share of the network, changed by three of the sampled values: more transpiration takes
    water away (less volume), a smaller porosity stores less and makes the cycle sharper (more
    amplitude), and a rougher river delays it. At multipliers of 1 the simulation follows the
    observations but for their noise, so the fit is best near 1 in these three values and does
    not depend on the other thirteen."""
    rng = random.Random("%s/ensemble/%d" % (seed, run))
    volume = 0.9 * values[TRANSPIRATION] ** -0.7
    amplitude = 0.55 * values[POROSITY] ** -0.8
    lag = 60.0 * math.log2(values[RIV_ROUGH])  # days
    q0 = [6.0 * s for s in share]
    record = "\t".join(["%.6f"] * len(q0)) + "\n"
    with open(path, "w", buffering=1 << 20) as f:
        for t in range(steps):
            day = start_doy + t * interval / 1440.0
            season = math.cos(2.0 * math.pi * (day - 52.0 - lag) / YEAR_DAYS)
            level = volume * max(0.0, 1.0 + amplitude * season) * (1.0 + 0.04 * rng.gauss(0.0, 1.0))
            f.write(record % tuple(q * max(0.0, level) for q in q0))


def link_or_copy(source, target):
    if os.path.lexists(target):
        os.remove(target)
    try:
        os.link(source, target)
    except OSError:
        shutil.copyfile(source, target)


def write_ensemble(args):
    """Writes args.ensemble run directories run001, run002, ... under args.out, and runs.txt
    listing them. Each is a complete model directory; only its calibration file and river flux
    file 1 are its own, every other file is the same for all runs and is hard-linked to the first
    run's (copied where links cannot be made)."""
    began = time.monotonic()
    runs = args.ensemble
    width = max(3, len(str(runs)))
    names = ["run%0*d" % (width, k + 1) for k in range(runs)]
    os.makedirs(args.out, exist_ok=True)
    first = os.path.join(args.out, names[0])
    model = write_model(first, args)
    calib = args.project + ".calib"
    discharge = args.project + ".rivFlx1.txt"
    shared = sorted(n for n in os.listdir(first)
                    if os.path.isfile(os.path.join(first, n)) and n not in (calib, discharge))
    base = calibration_numbers(args.seed)
    for k, (name, values) in enumerate(zip(names, sample_calibration(args.seed, runs))):
        directory = os.path.join(args.out, name)
        os.makedirs(directory, exist_ok=True)
        if k > 0:
            for n in shared:
                link_or_copy(os.path.join(first, n), os.path.join(directory, n))
        numbers = [x for g in base for x in g]
        for position, value in values.items():
            numbers[position - 1] = value
        groups, at = [], 0
        for g in base:
            groups.append(numbers[at:at + len(g)])
            at += len(g)
        write_calibration(os.path.join(directory, calib), groups)
        write_run_discharge(os.path.join(directory, discharge), args.seed, k + 1, values,
                            model["share"], args.steps, args.interval, model["start_doy"])
    with open(os.path.join(args.out, "runs.txt"), "w") as f:
        f.write("".join(n + "\n" for n in names))
    print("%s: %d runs (%s to %s) of %d elements, %d segments, %d steps of %g min, "
          "calibration sampled; %.1f s"
          % (args.out, runs, names[0], names[-1], model["elements"], model["segments"],
             args.steps, args.interval, time.monotonic() - began))
    return 0


if __name__ == "__main__":
    sys.exit(main())
