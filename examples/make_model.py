#!/usr/bin/env python3
"""Writes a synthetic model directory for the post-processor.

The directory holds what a run of the distributed hydrological model leaves behind: the
triangular mesh, the river network, the six per-element output series (groundwater head,
unsaturated storage, interception loss, transpiration, evaporation, recharge), the six river
flux series, the parameter and calibration files, start.txt, and optionally an observed
discharge series and an outlet choice.

The catchment is a rectangle of triangulated 100 m cells. Its surface falls along a main valley
to an outlet on its western edge, with side valleys between spurs; the regolith is 2 to 6 m
thick, thickest in the valley bottom. Water drains from node to node down the surface (pits
filled), and the river network is the set of mesh edges that drain the largest areas: a tree of
segments along mesh edges whose last segment ends at the outlet.

Every element is driven by a mass-conserving water balance in a summer-monsoon climate: storms
as rectangular pulses (frequent and heavy from June to September, rare in the dry season) and a
seasonal potential evapotranspiration feed an interception store, an unsaturated store
(infiltration, transpiration, soil evaporation, percolation as recharge, and a bypass through
the macropores to the groundwater when the root zone is full) and a groundwater store above the
element's drainage base. The groundwater drains to the river as a linear reservoir, spills as
return flow when the water table reaches the surface and seeps a little into the bedrock, a slow
reservoir that keeps the rivers flowing through the dry season. Infiltration excess and return
flow reach the river as quickflow, groundwater and bedrock outflow as baseflow, each on the bank
of the element; rain on the channel and evaporation from it are the channel's own exchange, and
every segment is a linear reservoir routing its inflows downstream. Elements of the same
landscape position, land cover and soil share their parameters and so their fluxes (a land
unit); the groundwater head differs by element with the regolith depth. The model starts after
three years of spin-up, so the stores are seasonal from the first step. The water year from
January to December closes on the groundwater: by January the groundwater has drained to its
drainage base after the monsoon, and nearly all the discharge has passed it as recharge.

The calibration file holds the run's multipliers of the model parameters, 1 for a first run
before any calibration. The observed discharge is the catchment's own at the chosen outlet: the
model with the catchment's multipliers (which the run does not know) under rain that differs a
little from the gauge's, with a measurement error. With --ensemble N it writes N directories
run001, run002, ... under --out, the runs of a calibration: each with its own sample of the
calibration multipliers and the discharge the model gives with them, all other files shared
(see write_ensemble).

The output is fully determined by the options: the same --seed gives the same files byte for
byte, whatever --jobs is.
"""

import argparse
import array
import bisect
import datetime
import heapq
import math
import os
import random
import shutil
import sys
import time
from concurrent.futures import ProcessPoolExecutor

CELL = 100.0  # side of one mesh cell in metres
YEAR_DAYS = 365.25
SPINUP_DAYS = 3 * 365  # daily steps run before the first output step

ELEMENT_SERIES = ["GW", "unsat", "et0", "et1", "et2", "Rech"]
RIVER_SERIES = ["rivFlx%d" % f for f in range(1, 7)]

# ---------------------------------------------------------------------------------------------
# Climate: a summer monsoon. Storms arrive as a Poisson process whose rate peaks in July; each
# is a rectangular pulse of rain with its own depth (larger in the wet season) and intensity.

MONSOON_PEAK_DAY = 200.0  # day of the year (from 0) with the most frequent storms
STORM_RATE_DRY, STORM_RATE_WET = 0.03, 0.75  # storms per day at the driest and the wettest
STORM_CONCENTRATION = 3.5  # how sharply the storms gather around the peak
STORM_DEPTH_DRY, STORM_DEPTH_WET = 0.004, 0.016  # mean storm depth (m) dry and wet
STORM_INTENSITY = 0.08  # m/day: mean rain intensity of a storm
STORM_MIN_DURATION = 0.02  # days
PET_MEAN, PET_SWING, PET_PEAK_DAY = 0.0040, 0.0016, 130.0  # potential ET (m/day), hottest in May
PET_UNDER_RAIN = 0.7  # share of the potential ET that remains while it rains
GAUGE_ERROR = 0.2  # spread of the storm depths on the catchment about the gauge's (log)

# ---------------------------------------------------------------------------------------------
# Land units: landscape position (by the height above the channel the element drains to), land
# cover and soil. The tables give the base parameters; the calibration multipliers scale them.

HAND_LIMITS = [1.5, 3.0, 6.0, 10.0, 16.0]  # m; positions 0 (riparian) to 5 (ridge)
DRAIN_DEPTH = [0.4, 0.7, 1.2, 1.6, 2.0, 2.4]  # m below the surface: the drainage base
GW_RESPONSE = [6.0, 9.0, 12.0, 16.0, 20.0, 26.0]  # days: groundwater recession constant
# Land covers 0 forest, 1 grassland, 2 cropland:
INTERCEPTION = [0.0020, 0.0008, 0.0006]  # m: interception capacity
CROP_FACTOR = [1.00, 0.85, 0.80]  # share of the potential ET the cover can use
TRANSPIRING = [0.85, 0.70, 0.60]  # share of it as transpiration
EVAPORATING = [0.08, 0.15, 0.25]  # share of it as soil evaporation
ROOT_FACTOR = [1.3, 1.0, 0.9]  # rooting depth relative to grassland
# Soils 0 sandy loam, 1 loam, 2 clay loam:
FIELD_CAPACITY = [0.15, 0.24, 0.30]  # m of water held in the root zone at field capacity
SATURATION_EXTRA = [0.06, 0.08, 0.10]  # m between field capacity and saturation
INFILTRATION = [3.0, 1.5, 0.6]  # m/day: infiltration capacity while it rains
PERCOLATION = [2.0, 4.0, 8.0]  # days: drainage of the water above field capacity
SPECIFIC_YIELD = [0.28, 0.22, 0.15]
DEEP_SHARE = 0.02  # share of the groundwater outflow that seeps into the bedrock
DEEP_RESPONSE = 100.0  # days: recession constant of the bedrock's outflow to the rivers
DEEP_START = 0.01  # m of water in the bedrock when the spin-up begins
CHANNEL_SPEED = [0.3, 0.5, 0.8]  # m/s by channel shape (small, medium, large)
CHANNEL_WIDTH = 4.0  # m of water surface at 1 m3/s; it grows with the square root of the flow

# The 1-based positions in the calibration file of the 16 values that basinpost labels in
# calib.txt, and the ones the water balance uses. The others are read and never change a run.
LABELLED_POSITIONS = [1, 2, 3, 4, 5, 8, 9, 10, 11, 20, 21, 22, 23, 24, 26, 27]
GEOL_KSAT_H, GEOL_KSAT_V, SOIL_KSAT_V = 1, 2, 3  # groundwater recession, percolation, infiltration
POROSITY, ALPHA = 9, 10  # specific yield; root-zone capacity (a larger alpha holds less water)
TRANSPIRATION, EVAPORATION = 20, 21
RIV_ROUGH, RIV_WID_COEFF = 22, 27  # channel speed (rougher is slower); channel width
CALIBRATION_GROUPS = [5, 6, 5, 5, 6, 2]  # numbers per line of the calibration file
MULTIPLIER_RANGE = (0.5, 2.0)  # what an ensemble run samples, log-uniform
TRUE_RANGE = (0.7, 1.4)  # where the catchment's own multipliers lie, log-uniform


# ---------------------------------------------------------------------------------------------
# Mesh


def build_mesh(n_elements, rng, clockwise_share):
    """Triangulates a near-square grid of cells, row by row, and keeps the first n_elements
    triangles. Returns (nodes, elements, extent): nodes as [x, y, zmin, zmax] rounded to the six
    decimals the mesh file keeps, elements as [n1, n2, n3, nabr1, nabr2, nabr3] with 1-based
    references (neighbour 0 on the boundary)."""
    cells = max(1, (n_elements + 1) // 2)
    rows = max(1, int(math.sqrt(cells)))
    cols = -(-cells // rows)
    width, height = cols * CELL, rows * CELL

    # Corner triples in grid numbering, all counterclockwise; the diagonal alternates by cell.
    row = cols + 1
    triangles = []
    for j in range(rows):
        for i in range(cols):
            p00 = j * row + i
            p10, p01, p11 = p00 + 1, p00 + row, p00 + row + 1
            if (i + j) % 2 == 0:
                triangles += [[p00, p10, p11], [p00, p11, p01]]
            else:
                triangles += [[p00, p10, p01], [p10, p11, p01]]
    del triangles[n_elements:]

    # Number the nodes that the kept triangles use, in grid order.
    used = sorted({p for tri in triangles for p in tri})
    number = {p: k + 1 for k, p in enumerate(used)}

    centre = height / 2
    half = max(centre, CELL)
    nodes = []
    for p in used:
        i, j = p % row, p // row
        x, y = i * CELL, j * CELL
        # Interior nodes are shifted a little so that the elements are not all alike; a shift
        # below a quarter cell keeps every triangle's orientation.
        if 0 < i < cols and 0 < j < rows:
            x += rng.uniform(-0.2, 0.2) * CELL
            y += rng.uniform(-0.2, 0.2) * CELL
        # Surface: falls along the main valley (y = centre) towards the outlet at x = 0 and
        # rises to both sides; spurs between side valleys (every 650 m on the northern side,
        # every 800 m on the southern) rise with the distance from the main valley, and the
        # western edge is a divide but for the valley's gap at the outlet.
        across = abs(y - centre) / half
        along = x / max(width, CELL)
        spacing, offset = (650.0, 300.0) if y > centre else (800.0, 500.0)
        zmax = (250.0 + 0.012 * x + 0.035 * abs(y - centre)
                + 7.0 * across * abs(math.sin(math.pi * (x - offset) / spacing))
                + 4.0 * min(1.0, abs(y - centre) / 150.0) * math.exp(-x / 150.0)
                + rng.uniform(-0.3, 0.3))
        # Regolith is thick in the valley bottom and thin on the upper slopes: 2 to 6 m.
        depth = 5.6 - 2.4 * across - 1.0 * along + rng.uniform(-0.3, 0.3)
        depth = min(6.0, max(2.0, depth))
        nodes.append([round(x, 6), round(y, 6), round(zmax - depth, 6), round(zmax, 6)])

    elements = [[number[p] for p in tri] for tri in triangles]

    # Optionally a share of the elements is listed clockwise, as meshes from some generators
    # are: swapping two corners flips the sign of the signed area.
    for k in rng.sample(range(len(elements)), round(clockwise_share * len(elements))):
        elements[k][1], elements[k][2] = elements[k][2], elements[k][1]

    # Neighbour i is the element across the edge opposite corner i.
    n_nodes = len(nodes) + 1
    edges = {}
    for k, tri in enumerate(elements):
        for i in range(3):
            a, b = tri[(i + 1) % 3], tri[(i + 2) % 3]
            key = a * n_nodes + b if a < b else b * n_nodes + a
            edges.setdefault(key, []).append(k)
    for k, tri in enumerate(elements):
        nabr = []
        for i in range(3):
            a, b = tri[(i + 1) % 3], tri[(i + 2) % 3]
            sharing = edges[a * n_nodes + b if a < b else b * n_nodes + a]
            other = [e for e in sharing if e != k]
            nabr.append(other[0] + 1 if other else 0)
        tri.extend(nabr)
    return nodes, elements, (width, height)


def element_geometry(nodes, elements):
    """Per element, as basinpost computes them: signed area, mean surface and bottom elevations
    of the corners; and the centroid."""
    area, zmax, zmin, cx, cy = [], [], [], [], []
    for rec in elements:
        a, b, c = nodes[rec[0] - 1], nodes[rec[1] - 1], nodes[rec[2] - 1]
        area.append(0.5 * ((b[0] - a[0]) * (c[1] - a[1]) - (b[1] - a[1]) * (c[0] - a[0])))
        zmax.append((b[3] + a[3] + c[3]) / 3.0)
        zmin.append((b[2] + a[2] + c[2]) / 3.0)
        cx.append((a[0] + b[0] + c[0]) / 3.0)
        cy.append((a[1] + b[1] + c[1]) / 3.0)
    return {"area": area, "zmax": zmax, "zmin": zmin, "cx": cx, "cy": cy}


def write_mesh(path, nodes, elements):
    lines = ["%d\t%d" % (len(elements), len(nodes))]
    for k, rec in enumerate(elements):
        lines.append("%d\t%d\t%d\t%d\t%d\t%d\t%d" % (k + 1, *rec))
    for k, (x, y, zmin, zmax) in enumerate(nodes):
        lines.append("%d\t%lf\t%lf\t%lf\t%lf" % (k + 1, x, y, zmin, zmax))
    with open(path, "w") as f:
        f.write("\n".join(lines) + "\n")


# ---------------------------------------------------------------------------------------------
# Drainage and the river network


def drainage(nodes, elements, geometry):
    """Routes every node to one downstream node along mesh edges. The outlet is the lowest node
    of the western edge, and all water reaches it through one neighbour, the inlet (its lowest
    neighbour off the edge, where there is one). Pits are
    filled (priority flood from the outlet), and each node drains to its steepest downhill
    neighbour on the filled surface. Returns the 0-based outlet, the downstream node of every node
    (-1 at the outlet), the nodes from high to low, and the drained area of every node (a third of
    each adjacent element's plan area, added down the tree)."""
    n = len(nodes)
    around = [set() for _ in range(n)]
    own = [0.0] * n
    for rec, area in zip(elements, geometry["area"]):
        a, b, c = rec[0] - 1, rec[1] - 1, rec[2] - 1
        around[a].update((b, c))
        around[b].update((a, c))
        around[c].update((a, b))
        third = abs(area) / 3.0
        own[a] += third
        own[b] += third
        own[c] += third
    z = [node[3] for node in nodes]
    outlet = min((k for k in range(n) if nodes[k][0] == 0.0), key=lambda k: (z[k], k))
    if not around[outlet]:
        return outlet, [-1] * n, [outlet], own
    inlet = min(around[outlet], key=lambda k: (nodes[k][0] == 0.0, z[k], k))

    # Priority flood: nodes are reached from lower ones, each at least a little above the node
    # it was reached from.
    filled = [None] * n
    filled[outlet] = z[outlet]
    filled[inlet] = max(z[inlet], z[outlet] + 1e-3)
    heap = [(filled[inlet], inlet)]
    while heap:
        level, k = heapq.heappop(heap)
        for m in around[k]:
            if filled[m] is None:
                filled[m] = max(z[m], level + 1e-3)
                heapq.heappush(heap, (filled[m], m))

    down = [-1] * n
    for k in range(n):
        if k == outlet:
            continue
        if k == inlet:
            down[k] = outlet
            continue
        best, steepest = -1, 0.0
        xk, yk = nodes[k][0], nodes[k][1]
        for m in sorted(around[k]):
            if m == outlet or filled[m] >= filled[k]:
                continue
            slope = (filled[k] - filled[m]) / math.hypot(nodes[m][0] - xk, nodes[m][1] - yk)
            if slope > steepest:
                best, steepest = m, slope
        down[k] = best

    high_to_low = sorted(range(n), key=lambda k: (-filled[k], k))
    drained = list(own)
    for k in high_to_low:
        if down[k] >= 0:
            drained[down[k]] += drained[k]
    return outlet, down, high_to_low, drained


def build_river(n_segments, nodes, elements, geometry, drain, rng):
    """The river network: the edges from the n_segments nodes of largest drained area to their
    downstream nodes, a tree along mesh edges that ends at the outlet. A mesh with fewer edges in
    its drainage tree than segments asked for splits its reaches into several segments along the
    same edge. Segments are numbered upstream first, the outlet segment last.

    Returns the records as lists of 11 integers, the segments' own data (0-based downstream
    segment or -1, length in m, drained area in m2, shape), and where each element drains: the
    0-based segment and the bank (0 left, 1 right, looking downstream)."""
    outlet, down, high_to_low, drained = drain
    n = len(nodes)
    candidates = sorted((k for k in range(n) if k != outlet), key=lambda k: (-drained[k], k))
    if not candidates:  # a mesh without edges: one segment from the outlet to itself
        candidates = [outlet]
        down = list(down)
        down[outlet] = outlet
    reaches = candidates[:n_segments]
    # Pieces per reach: one each, and the surplus handed out from the largest reach on.
    pieces = [1] * len(reaches)
    for extra in range(n_segments - len(reaches)):
        pieces[extra % len(reaches)] += 1

    # Order: from the outlet up, breadth first, then reversed, so that every segment comes after
    # the segments that drain into it.
    is_reach = {k: r for r, k in enumerate(reaches)}
    upstream = [[] for _ in reaches]
    for r, k in enumerate(reaches):
        if down[k] in is_reach and down[k] != k:
            upstream[is_reach[down[k]]].append(r)
    order = [0]
    for r in order:
        order.extend(sorted(upstream[r], key=lambda u: (-drained[reaches[u]], reaches[u])))
    order.reverse()

    # Segment numbers: each reach's pieces upstream to downstream.
    first_piece, number = {}, 0
    for r in order:
        first_piece[r] = number
        number += pieces[r]
    seg_down, seg_length, seg_area, seg_reach = [], [], [], []
    for r in order:
        k = reaches[r]
        to = down[k]
        length = math.hypot(nodes[to][0] - nodes[k][0], nodes[to][1] - nodes[k][1]) or CELL
        for p in range(pieces[r]):
            if p + 1 < pieces[r]:
                seg_down.append(first_piece[r] + p + 1)
            else:
                seg_down.append(first_piece[is_reach[to]] if to in is_reach and to != k else -1)
            seg_length.append(length / pieces[r])
            seg_area.append(drained[k])
            seg_reach.append(r)

    # The elements on each side of every reach's edge, looking downstream.
    def side(r, x, y):
        k, to = reaches[r], down[reaches[r]]
        ax, ay = nodes[k][0], nodes[k][1]
        cross = (nodes[to][0] - ax) * (y - ay) - (nodes[to][1] - ay) * (x - ax)
        return 0 if cross >= 0.0 else 1

    edge_reach = {}
    for r, k in enumerate(reaches):
        edge_reach[(min(k, down[k]), max(k, down[k]))] = r
    banks = [[0, 0] for _ in reaches]
    for e, rec in enumerate(elements):
        corners = [rec[0] - 1, rec[1] - 1, rec[2] - 1]
        for i in range(3):
            a, b = corners[i], corners[(i + 1) % 3]
            r = edge_reach.get((min(a, b), max(a, b)))
            if r is not None:
                s = side(r, geometry["cx"][e], geometry["cy"][e])
                if banks[r][s] == 0:
                    banks[r][s] = e + 1

    # Where each element's water enters the river: follow the drainage from its lowest corner
    # to the first river node; a river node feeds the first piece of its reach.
    target = [-1] * n
    for k in reversed(high_to_low):
        if k in is_reach or k == outlet:
            target[k] = k
        else:
            target[k] = target[down[k]] if down[k] >= 0 else k
    filled_rank = {k: i for i, k in enumerate(high_to_low)}
    outlet_reach = order[-1]
    element_drain = []
    for e, rec in enumerate(elements):
        lowest = max((rec[0] - 1, rec[1] - 1, rec[2] - 1), key=lambda k: filled_rank[k])
        node = target[lowest]
        r = is_reach.get(node, outlet_reach)
        element_drain.append((first_piece[r], side(r, geometry["cx"][e], geometry["cy"][e]),
                              node))

    total = max(drained[outlet], 1e-9)
    records = []
    seg_shape = []
    for s in range(n_segments):
        r = seg_reach[s]
        share = seg_area[s] / total
        shape = 1 + (share > 0.1) + (share > 0.5)  # wider channels downstream
        seg_shape.append(shape)
        left, right = banks[r]
        records.append([s + 1, reaches[r] + 1, down[reaches[r]] + 1,
                        seg_down[s] + 1 if seg_down[s] >= 0 else -3, left, right, shape,
                        rng.randint(1, 2), 1, 0, 0])
    segments = {"down": seg_down, "length": seg_length, "area": seg_area, "shape": seg_shape}
    return records, segments, element_drain


def write_river(path, records):
    lines = ["%d" % len(records)]
    lines += ["\t".join(str(v) for v in rec) for rec in records]
    # The model follows the segment records with its shape and material tables; the
    # post-processor never reads them, but a real file has them.
    lines += ["Shape\t3",
              "1\t0.500000\t1\t1.000000",
              "2\t1.000000\t1\t2.000000",
              "3\t1.500000\t1\t4.000000",
              "Material\t2",
              "1\t0.040000\t0.000012\t0.000008\t1.000000",
              "2\t0.030000\t0.000020\t0.000010\t0.500000"]
    with open(path, "w") as f:
        f.write("\n".join(lines) + "\n")


# ---------------------------------------------------------------------------------------------
# Land units


def land_units(nodes, geometry, element_drain, seed):
    """Gives every element its land unit: its landscape position (by its height above the river
    node it drains to), its land cover (forest up the slopes and in patches, cropland in the
    valley bottom, grassland between) and its soil (in patches, heavier in the valley bottom).
    Returns the units as (position, cover, soil, drainage base depth) and each element's unit."""
    rng = random.Random("%s/land" % seed)
    cover_waves = [(rng.uniform(0, math.pi), rng.uniform(300.0, 1500.0),
                    rng.uniform(0, 2 * math.pi)) for _ in range(3)]
    soil_waves = [(rng.uniform(0, math.pi), rng.uniform(300.0, 1500.0),
                   rng.uniform(0, 2 * math.pi)) for _ in range(3)]

    def field(waves, x, y):
        value = sum(math.sin(2 * math.pi * (x * math.cos(a) + y * math.sin(a)) / length + phase)
                    for a, length, phase in waves)
        return 0.5 + value / 6.0

    keys, unit_of = {}, []
    min_depth = []
    for e, (_, _, node) in enumerate(element_drain):
        x, y = geometry["cx"][e], geometry["cy"][e]
        hand = max(0.0, geometry["zmax"][e] - nodes[node][3])
        position = bisect.bisect(HAND_LIMITS, hand)
        score = 0.55 * position / len(HAND_LIMITS) + 0.45 * field(cover_waves, x, y)
        cover = 0 if score > 0.62 else (1 if score > 0.38 else 2)
        texture = 0.7 * field(soil_waves, x, y) + 0.3 * (1.0 - position / len(HAND_LIMITS))
        soil = 0 if texture < 0.45 else (1 if texture < 0.62 else 2)
        key = (position, cover, soil)
        if key not in keys:
            keys[key] = len(keys)
            min_depth.append(float("inf"))
        u = keys[key]
        unit_of.append(u)
        min_depth[u] = min(min_depth[u], geometry["zmax"][e] - geometry["zmin"][e])
    units = []
    for (position, cover, soil), u in keys.items():
        # The drainage base lies above the bedrock of every element of the unit.
        base = min(DRAIN_DEPTH[position], min_depth[u] - 0.25)
        units.append((position, cover, soil, base))
    return units, unit_of


def unit_parameters(units, mult):
    """The water-balance parameters of every land unit with the calibration multipliers `mult`
    (position -> multiplier; 1 where it is not given). Transpiration and the groundwater
    recession follow the square of their multipliers, so that these two dominate the fit as a
    few parameters do in a real calibration; the root zone's capacity, soil evaporation, the
    specific yield and percolation follow theirs and matter less."""

    def m(position):
        return mult.get(position, 1.0)

    p = {name: [] for name in ("icap", "crop", "trans", "evap", "fc", "sat", "kinf", "tperc",
                               "yield", "base", "tgw")}
    for position, cover, soil, base in units:
        fc = FIELD_CAPACITY[soil] * ROOT_FACTOR[cover] / m(ALPHA)
        p["icap"].append(INTERCEPTION[cover])
        p["crop"].append(CROP_FACTOR[cover])
        p["trans"].append(TRANSPIRING[cover] * m(TRANSPIRATION) ** 2)
        p["evap"].append(EVAPORATING[cover] * m(EVAPORATION))
        p["fc"].append(fc)
        p["sat"].append(fc + SATURATION_EXTRA[soil] / m(ALPHA))
        p["kinf"].append(INFILTRATION[soil] * m(SOIL_KSAT_V))
        p["tperc"].append(PERCOLATION[soil] / m(GEOL_KSAT_V))
        p["yield"].append(min(0.45, SPECIFIC_YIELD[soil] * m(POROSITY)))
        p["base"].append(base)
        p["tgw"].append(GW_RESPONSE[position] / m(GEOL_KSAT_H) ** 2)
    return p


# ---------------------------------------------------------------------------------------------
# Weather


def season(day):
    return math.cos(2.0 * math.pi * (day - MONSOON_PEAK_DAY) / YEAR_DAYS)


def storm_rate(day):
    return STORM_RATE_DRY + STORM_RATE_WET * math.exp(STORM_CONCENTRATION * (season(day) - 1.0))


def storm_depth(day):
    return STORM_DEPTH_DRY + (STORM_DEPTH_WET - STORM_DEPTH_DRY) * math.exp(
        1.5 * (season(day) - 1.0))


def potential_et(day):
    return PET_MEAN + PET_SWING * math.cos(2.0 * math.pi * (day - PET_PEAK_DAY) / YEAR_DAYS)


class Weather:
    """Rain and potential evapotranspiration step by step, from `begin` (days since the start
    date at 00:00) on; steps must follow each other without gaps. The model is driven by the rain
    of a gauge; with `on_catchment` each storm brings the catchment its own depth instead, the
    gauge's with a random error of about 20 %."""

    def __init__(self, seed, start_doy, begin, on_catchment=False):
        self.rng = random.Random("%s/weather" % seed)
        self.error = random.Random("%s/weather/catchment" % seed) if on_catchment else None
        self.start_doy = start_doy
        self.arrival = begin
        self.active = []  # storms under way: (start, end, intensity in m/day)
        self.pending = self.next_storm()

    def next_storm(self):
        """The next storm after the last arrival: (start, end, intensity), by thinning a Poisson
        process of the peak rate to the seasonal one."""
        rng = self.rng
        peak = STORM_RATE_DRY + STORM_RATE_WET
        while True:
            self.arrival += rng.expovariate(peak)
            day = self.start_doy + self.arrival
            if rng.random() * peak <= storm_rate(day):
                break
        depth = rng.expovariate(1.0 / storm_depth(day))
        duration = max(STORM_MIN_DURATION, depth / rng.expovariate(1.0 / STORM_INTENSITY))
        if self.error is not None:
            depth *= math.exp(GAUGE_ERROR * self.error.gauss(0.0, 1.0) - 0.5 * GAUGE_ERROR ** 2)
        return self.arrival, self.arrival + duration, depth / duration

    def step(self, a, b):
        """The step from day a to day b: (rain in m, days of it raining, potential ET in
        m/day)."""
        while self.pending[0] < b:
            start, end, intensity = self.pending
            self.active.append((start, end, intensity))
            self.pending = self.next_storm()
        rain = wet = 0.0
        still = []
        for start, end, intensity in self.active:
            lo = start if start > a else a
            hi = end if end < b else b
            if hi > lo:
                rain += intensity * (hi - lo)
                wet += hi - lo
            if end > b:
                still.append((start, end, intensity))
        self.active = still
        span = b - a
        if wet > span:
            wet = span
        pet = potential_et(self.start_doy + 0.5 * (a + b)) * (
            1.0 - (1.0 - PET_UNDER_RAIN) * wet / span)
        return rain, wet, pet


def forcing(seed, start_doy, interval, steps, on_catchment=False):
    """The weather of the spin-up's days and then of `steps` output steps of `interval` minutes:
    three arrays of the rain (m), the days of it raining and the potential ET (m/day), step by
    step."""
    weather = Weather(seed, start_doy, -float(SPINUP_DAYS), on_catchment)
    rain, wet, pet = array.array("d"), array.array("d"), array.array("d")
    dt = interval / 1440.0
    bounds = [(float(day), float(day + 1)) for day in range(-SPINUP_DAYS, 0)]
    for a, b in bounds + [(t * dt, t * dt + dt) for t in range(steps)]:
        r, w, p = weather.step(a, b)
        rain.append(r)
        wet.append(w)
        pet.append(p)
    return rain, wet, pet


# ---------------------------------------------------------------------------------------------
# The water balance


def simulate(catchment, mult, steps, with_rivers, status=None, on_catchment=False,
             discharge_only=False):
    """Runs the water balance of every land unit with the calibration multipliers `mult` after
    the spin-up and yields one tuple per output step, in the order of the element output files:
    the units' groundwater rise above the drainage base (m), unsaturated storage (m),
    interception loss, transpiration, evaporation and recharge (m/day). With with_rivers it also
    routes the river network and yields (units, rivers, exchange): rivers are the segments'
    discharge (file 1) and their exchange fluxes (files 2 to 6) in m3/day, negative where water
    enters the river; exchange is the step's rain (m) and the rain on the channels and the
    evaporation from them (m3). `status`, when given, receives the water stored in the units
    and the channels (m3) before the first step as "storage" and after the last as "storage at
    the end". With on_catchment the rain is the catchment's own rather than the gauge's (see
    Weather). With discharge_only it yields the segments' discharge alone."""
    p = unit_parameters(catchment["units"], mult)
    n = len(catchment["units"])
    icap, crop, trans, evap = p["icap"], p["crop"], p["trans"], p["evap"]
    fc, sat, kinf, sy, base = p["fc"], p["sat"], p["kinf"], p["yield"], p["base"]
    full = [sy[c] * base[c] for c in range(n)]  # groundwater storage with the table at the top
    near_fc = [0.7 * f for f in fc]  # below this transpiration is limited by the soil water
    gauge = catchment.get("gauge")
    if on_catchment or gauge is None or len(gauge[0]) < SPINUP_DAYS + steps:
        gauge = forcing(catchment["seed"], catchment["start_doy"], catchment["interval"], steps,
                        on_catchment)
    weather = zip(*gauge)
    held = [0.0] * n  # interception store (m)
    soil = list(fc)  # unsaturated store (m)
    ground = [0.5 * f for f in full]  # groundwater above the drainage base (m)
    deep = [DEEP_START] * n  # water in the bedrock beneath (m)

    def step_units(dt, perc, drain, release):
        """One step of dt days of every unit; returns the step's rain (m), potential ET
        (m/day) and the units' fluxes (m/day)."""
        rain, wet, pet_rate = next(weather)
        rate = 1.0 / dt
        out_i, out_t, out_e, out_r, out_b, out_q = [], [], [], [], [], []
        for c in range(n):
            i, u, s = held[c], soil[c], ground[c]
            # Interception: the canopy fills up to its capacity, and what it holds evaporates
            # first.
            room = icap[c] - i
            fill = rain if rain < room else room
            i += fill
            through = rain - fill
            demand = pet_rate * crop[c] * dt
            ei = i if i < demand else demand
            i -= ei
            demand -= ei
            # Infiltration: limited by the soil's capacity while it rains; the rest runs off
            # over the surface. What the root zone has no room for passes through its
            # macropores to the groundwater.
            infil = through
            limit = kinf[c] * wet
            if infil > limit:
                infil = limit
            over = through - infil
            room = sat[c] - u
            bypass = infil - room if infil > room else 0.0
            u += infil - bypass
            # Transpiration and soil evaporation, both less as the root zone dries.
            t = demand * trans[c] * (u / near_fc[c] if u < near_fc[c] else 1.0)
            f = u / fc[c] if u < fc[c] else 1.0
            e = demand * evap[c] * f * f
            if t + e > u:
                t *= u / (t + e)
                e = u - t
            u -= t + e
            if u < 0.0:
                u = 0.0
            # Percolation of the water above field capacity: the recharge.
            r = (u - fc[c]) * perc[c] if u > fc[c] else 0.0
            u -= r
            r += bypass
            # Groundwater: a linear reservoir above the drainage base; what would rise above
            # the surface returns to it. A small share of its outflow seeps into the bedrock,
            # a slow reservoir that keeps the rivers flowing through the dry season.
            s += r
            q = s * drain[c]
            s -= q
            back = 0.0
            if s > full[c]:
                back = s - full[c]
                s = full[c]
            seep = q * DEEP_SHARE
            d = deep[c] + seep
            out = d * release
            deep[c] = d - out
            q += out - seep
            held[c], soil[c], ground[c] = i, u, s
            out_i.append(ei * rate)
            out_t.append(t * rate)
            out_e.append(e * rate)
            out_r.append(r * rate)
            out_b.append(q * rate)
            out_q.append((over + back) * rate)
        return rain, pet_rate, out_i, out_t, out_e, out_r, out_b, out_q

    perc_day = [1.0 - math.exp(-1.0 / t) for t in p["tperc"]]
    drain_day = [1.0 - math.exp(-1.0 / t) for t in p["tgw"]]
    release_day = 1.0 - math.exp(-1.0 / DEEP_RESPONSE)
    for day in range(SPINUP_DAYS):
        step_units(1.0, perc_day, drain_day, release_day)

    dt = catchment["interval"] / 1440.0
    perc = [1.0 - math.exp(-dt / t) for t in p["tperc"]]
    drain = [1.0 - math.exp(-dt / t) for t in p["tgw"]]
    release = 1.0 - math.exp(-dt / DEEP_RESPONSE)
    unit_area = catchment["unit_area"]
    if status is not None:
        status["storage"] = sum(a * (h + u + g + d) for a, h, u, g, d in
                                zip(unit_area, held, soil, ground, deep))
    if with_rivers:
        seg = catchment["segments"]
        s_count = len(seg["down"])
        seg_down = seg["down"]
        speed = [CHANNEL_SPEED[shape - 1] / mult.get(RIV_ROUGH, 1.0) for shape in seg["shape"]]
        lag = [max(1e-6, length / (v * 86400.0)) for length, v in zip(seg["length"], speed)]
        keep = [1.0 / (1.0 + dt / k) for k in lag]
        inv_lag = [1.0 / k for k in lag]
        # The water surface of a segment (m2 per (m3/day)^0.5): as wide as its last discharge
        # fills the channel.
        surface = [mult.get(RIV_WID_COEFF, 1.0) * CHANNEL_WIDTH * length / math.sqrt(86400.0)
                   for length in seg["length"]]
        pairs = catchment["pairs"]
        volume = None
    inv_dt = 1.0 / dt
    for t in range(steps):
        step = step_units(dt, perc, drain, release)
        rain, pet_rate, ei, tr, ev, rech, gw_out, quick = step
        if not discharge_only:
            units = ([s / y for s, y in zip(ground, sy)], list(soil), ei, tr, ev, rech)
        if not with_rivers:
            yield units
            continue
        # Lateral inflows on every segment's banks (m3/day): baseflow and quickflow, left bank
        # at 2 s, right bank at 2 s + 1.
        lateral_base = [0.0] * (2 * s_count)
        lateral_quick = [0.0] * (2 * s_count)
        for j, c, area in pairs:
            lateral_base[j] += area * gw_out[c]
            lateral_quick[j] += area * quick[c]
        if volume is None:
            # The channels start in balance with the first step's inflows.
            volume = [0.0] * s_count
            last = [0.0] * s_count
            inflow = [0.0] * s_count
            for s in range(s_count):
                gain = (lateral_base[2 * s] + lateral_base[2 * s + 1] + lateral_quick[2 * s]
                        + lateral_quick[2 * s + 1] + inflow[s])
                volume[s] = gain * lag[s]
                last[s] = gain
                if seg_down[s] >= 0:
                    inflow[seg_down[s]] += gain
            if status is not None:
                status["storage"] += sum(volume)
        inflow = [0.0] * s_count
        discharge = [0.0] * s_count
        atmosphere = [0.0] * s_count
        rain_rate = rain * inv_dt
        channel_in = channel_out = 0.0
        for s in range(s_count):
            gain = (lateral_base[2 * s] + lateral_base[2 * s + 1] + lateral_quick[2 * s]
                    + lateral_quick[2 * s + 1])
            water = surface[s] * math.sqrt(last[s])
            wet_in = rain_rate * water
            available = volume[s] + (gain + inflow[s] + wet_in) * dt
            loss = pet_rate * water
            if loss * dt > available:
                loss = available * inv_dt
            v = (available - loss * dt) * keep[s]
            volume[s] = v
            q = v * inv_lag[s]
            discharge[s] = q
            last[s] = q
            atmosphere[s] = loss - wet_in
            channel_in += wet_in * dt
            channel_out += loss * dt
            if seg_down[s] >= 0:
                inflow[seg_down[s]] += q
        if discharge_only:
            yield discharge
            continue
        # Water entering the river counts negative in the exchange files.
        rivers = (discharge, [0.0 - x for x in lateral_base[0::2]],
                  [0.0 - x for x in lateral_base[1::2]], [0.0 - x for x in lateral_quick[0::2]],
                  [0.0 - x for x in lateral_quick[1::2]], atmosphere)
        yield units, rivers, (rain, channel_in, channel_out)
    if status is not None:
        status["storage at the end"] = sum(a * (h + u + g + d) for a, h, u, g, d in
                                           zip(unit_area, held, soil, ground, deep))
        if with_rivers and volume is not None:
            status["storage at the end"] += sum(volume)


# ---------------------------------------------------------------------------------------------
# Writing the series


class ElementWriter:
    """Writes one element output file record by record: the step's time in minutes, then one
    value per element, the value of its land unit (for the groundwater file the head above the
    bedrock: the element's regolith depth less its unit's drainage base, plus the unit's rise).
    For the groundwater file it notes per unit whether the water table lay within 0.3 m of the
    surface in some steps (wet) and below that in others (dry)."""

    def __init__(self, catchment, name, path):
        self.column = ELEMENT_SERIES.index(name)
        self.unit_of = catchment["unit_of"]
        self.interval = catchment["interval"]
        self.file = open(path, "w", buffering=1 << 20)
        units = catchment["units"]
        self.wet = [False] * len(units)
        self.dry = [False] * len(units)
        self.level = [u[3] - 0.3 for u in units]  # the rise above which an element is wet
        self.head_base = catchment["head_base"]
        self.record = "%.6f\t" + "\t".join(["%.6f"] * len(self.unit_of)) + "\n"

    def write(self, t, units):
        values = units[self.column]
        if self.column == 0:
            for c, (v, level) in enumerate(zip(values, self.level)):
                if v > level:
                    self.wet[c] = True
                else:
                    self.dry[c] = True
            self.file.write(self.record % (t * self.interval, *map(
                float.__add__, self.head_base, map(values.__getitem__, self.unit_of))))
        else:
            text = ["%.6f" % v for v in values]
            self.file.write("%.6f\t" % (t * self.interval)
                            + "\t".join(map(text.__getitem__, self.unit_of)) + "\n")

    def close(self):
        self.file.close()
        return (self.wet, self.dry) if self.column == 0 else None


def write_element_part(catchment, name, first, last, path):
    """Writes steps first to last - 1 of element output file `name` to `path`."""
    writer = ElementWriter(catchment, name, path)
    for t, units in enumerate(simulate(catchment, catchment["mult"], last, False)):
        if t >= first:
            writer.write(t, units)
    return writer.close()


def run_main_part(catchment, river_paths, steps, element_names):
    """Runs the model once with its rivers: writes the river flux files in river_paths (all six
    or none) and the element output files named in element_names, and returns the run's water
    balance (basin-mean depths in m) and the groundwater file's wet and dry notes (None when it is
    not written here)."""
    total = catchment["total_area"]
    dt = catchment["interval"] / 1440.0
    files = [open(p, "w", buffering=1 << 20) for p in river_paths]
    writers = [ElementWriter(catchment, name, catchment["stem"] + ".%s.txt" % name)
               for name in element_names]
    outlets = catchment["outlets"]
    unit_area = catchment["unit_area"]
    record = "\t".join(["%.6f"] * len(catchment["segments"]["down"])) + "\n"
    sums = {"rain": 0.0, "evapotranspiration": 0.0, "recharge": 0.0, "discharge": 0.0}
    status = {}
    for t, (units, rivers, exchange) in enumerate(
            simulate(catchment, catchment["mult"], steps, True, status)):
        for f, values in zip(files, rivers):
            f.write(record % tuple(values))
        for writer in writers:
            writer.write(t, units)
        # The basin's water balance, in m3: the units' fluxes weighted by their areas, the
        # channels' own exchange and the outlets' discharge.
        rain, channel_in, channel_out = exchange
        sums["rain"] += rain * total + channel_in
        sums["evapotranspiration"] += dt * sum(
            a * (x + y + z) for a, x, y, z in zip(unit_area, units[2], units[3], units[4]))
        sums["evapotranspiration"] += channel_out
        sums["recharge"] += dt * sum(a * r for a, r in zip(unit_area, units[5]))
        sums["discharge"] += dt * sum(rivers[0][s] for s in outlets)
    for f in files:
        f.close()
    notes = [w.close() for w in writers]
    gw_notes = notes[element_names.index("GW")] if "GW" in element_names else None
    sums["storage change"] = status["storage at the end"] - status["storage"]
    balance = {k: v / total for k, v in sums.items()}
    return balance, gw_notes


def observed_discharge(catchment, steps):
    """The catchment's own discharge at the observed segment: the model with the catchment's
    multipliers and rain, which the run does not know."""
    observed = catchment["observed"]
    return [discharge[observed] for discharge in
            simulate(catchment, catchment["nature"], steps, True, on_catchment=True,
                     discharge_only=True)]


CATCHMENT = None  # the catchment the tasks of a worker process write, set once per process


def worker_setup(catchment):
    global CATCHMENT
    CATCHMENT = catchment


def run_task(task):
    kind = task[0]
    if kind == "element":
        return write_element_part(CATCHMENT, *task[1:])
    if kind == "main":
        return run_main_part(CATCHMENT, *task[1:])
    if kind == "observed":
        return observed_discharge(CATCHMENT, *task[1:])
    return write_run_discharge(CATCHMENT, *task[1:])


def run_tasks(catchment, tasks, jobs):
    """Runs the tasks, in worker processes when jobs > 1; returns their results in order."""
    if jobs > 1 and len(tasks) > 1:
        with ProcessPoolExecutor(max_workers=min(jobs, len(tasks)), initializer=worker_setup,
                                 initargs=(catchment,)) as pool:
            return list(pool.map(run_task, tasks))
    worker_setup(catchment)
    try:
        return [run_task(task) for task in tasks]
    finally:
        worker_setup(None)


def write_observations(path, seed, flow):
    """The observation file: the catchment's own discharge at the observed segment (`flow`) with a
    measurement error of about 10 %, never negative."""
    rng = random.Random("%s/obs" % seed)
    lines = ["%.6f" % (q * math.exp(0.1 * rng.gauss(0.0, 1.0) - 0.005)) for q in flow]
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


def true_multipliers(seed):
    """The catchment's own multipliers, which the observations follow and a calibration seeks:
    near 1 for the labelled values, 1 for the others; rounded to the six decimals that the
    calibration file keeps."""
    rng = random.Random("%s/calib" % seed)
    lo, hi = (math.log(v) for v in TRUE_RANGE)
    return {p: float("%.6f" % math.exp(rng.uniform(lo, hi))) for p in LABELLED_POSITIONS}


def calibration_groups(values):
    """The calibration file's numbers, one line per group: `values` (position -> multiplier)
    where given, 1 elsewhere."""
    groups, position = [], 1
    for size in CALIBRATION_GROUPS:
        groups.append([values.get(p, 1.0) for p in range(position, position + size)])
        position += size
    return groups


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


def fraction(text):
    value = float(text)
    if not 0.0 <= value <= 1.0:
        raise argparse.ArgumentTypeError("expected a share from 0 to 1, got %r" % text)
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
    parser.add_argument("--clockwise", type=fraction, default=0.0, metavar="SHARE",
                        help="list this share of the elements clockwise, as some mesh "
                             "generators do (default 0); basinpost then weighs them negative, "
                             "and the basin means no longer match the discharge")
    parser.add_argument("--jobs", type=positive, default=min(12, os.cpu_count() or 1),
                        help="processes writing the series (does not change the output)")
    parser.add_argument("--ensemble", type=positive, default=None, metavar="N",
                        help="write N runs run001, run002, ... under --out with sampled "
                             "calibration values, and runs.txt listing them")
    args = parser.parse_args(argv)
    if args.steps < 0:
        parser.error("--steps must not be negative")
    if not (args.interval > 0.0 and math.isfinite(args.interval)):
        parser.error("--interval must be a positive number of minutes")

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
    b = model["balance"]
    closure = (b["rain"] - b["evapotranspiration"] - b["discharge"] - b["storage change"])
    print("water balance over the run, basin-mean depths: rain %.4f m, evapotranspiration %.4f m, "
          "recharge %.4f m, outlet discharge %.4f m, storage change %.4f m; left over %.1e m"
          % (b["rain"], b["evapotranspiration"], b["recharge"], b["discharge"],
             b["storage change"], closure))
    return 0


def build_catchment(args):
    """The mesh, the river network, the land units and everything the water balance needs."""
    nodes, elements, _ = build_mesh(args.elements, random.Random("%s/mesh" % args.seed),
                                    args.clockwise)
    geometry = element_geometry(nodes, elements)
    drain = drainage(nodes, elements, geometry)
    rivers, segments, element_drain = build_river(args.segments, nodes, elements, geometry,
                                                  drain, random.Random("%s/riv" % args.seed))
    units, unit_of = land_units(nodes, geometry, element_drain, args.seed)
    plan = [abs(a) for a in geometry["area"]]
    unit_area = [0.0] * len(units)
    for u, a in zip(unit_of, plan):
        unit_area[u] += a
    # The lateral inflows: plan area per segment bank and land unit.
    banks = {}
    for e, (segment, bank, _) in enumerate(element_drain):
        key = (2 * segment + bank, unit_of[e])
        banks[key] = banks.get(key, 0.0) + plan[e]
    depth = [zx - zn for zx, zn in zip(geometry["zmax"], geometry["zmin"])]
    outlets = [s for s, d in enumerate(segments["down"]) if d < 0]
    observed = outlets[0]
    if args.outlet_id is not None and 1 <= args.outlet_id <= len(rivers):
        observed = args.outlet_id - 1
    catchment = {
        "stem": os.path.join(args.out, args.project), "seed": args.seed,
        "interval": args.interval, "start_doy": args.start.timetuple().tm_yday - 1,
        "units": units, "unit_of": unit_of, "unit_area": unit_area,
        "head_base": [d - units[u][3] for d, u in zip(depth, unit_of)],
        "segments": segments, "pairs": [(j, u, a) for (j, u), a in sorted(banks.items())],
        "total_area": sum(plan), "outlets": outlets, "observed": observed,
        "mult": {}, "nature": true_multipliers(args.seed),
    }
    # The gauge's weather, the same for every run of the model.
    catchment["gauge"] = forcing(args.seed, catchment["start_doy"], args.interval, args.steps)
    return catchment, nodes, elements, rivers, geometry


def write_model(out, args):
    """Writes one complete model directory; returns what the ensemble runs share with it and
    what the summary line reports."""
    os.makedirs(out, exist_ok=True)
    local = argparse.Namespace(**vars(args))
    local.out = out
    catchment, nodes, elements, rivers, geometry = build_catchment(local)
    stem = catchment["stem"]
    write_mesh(stem + ".mesh", nodes, elements)
    write_river(stem + ".riv", rivers)
    write_parameters(stem + ".para", args.interval, args.steps)
    # The run's own multipliers: 1, a first run before any calibration.
    write_calibration(stem + ".calib", calibration_groups(catchment["mult"]))
    with open(os.path.join(out, "start.txt"), "w") as f:
        # The year in four digits, as basinpost reads it (strftime's %Y drops the leading zeros
        # of the years before 1000).
        start = args.start
        f.write("%04d%02d%02d\n" % (start.year, start.month, start.day))

    # Optional inputs; a stale file from an earlier generation would change the run.
    for name, wanted in (("obs", not args.no_obs), ("outletID", args.outlet_id is not None)):
        if not wanted and os.path.exists(os.path.join(out, name)):
            os.remove(os.path.join(out, name))
    if args.outlet_id is not None:
        with open(os.path.join(out, "outletID"), "w") as f:
            f.write("%d\n" % args.outlet_id)
    obs_steps = 0
    if not args.no_obs:
        obs_steps = args.steps if args.obs_steps is None else max(0, args.obs_steps)

    # One task runs the model with its rivers, writes the river flux files and gives the water
    # balance, one gives the observed discharge; the element files are written by tasks of
    # their own, the groundwater file (one value per element to format) in parts of steps when
    # it is large. With one job the first task writes everything.
    river_paths = ["%s.%s.txt" % (stem, name) for name in RIVER_SERIES]
    steps = args.steps
    parts = []
    if args.jobs == 1:
        tasks = [("main", river_paths, steps, list(ELEMENT_SERIES))]
    else:
        tasks = [("main", river_paths, steps, [])]
        values = len(elements) * steps
        for name in ELEMENT_SERIES:
            count = max(1, min(args.jobs, values // (4000000 if name == "GW" else 40000000)))
            path = "%s.%s.txt" % (stem, name)
            bounds = [steps * k // count for k in range(count + 1)]
            pieces = [(bounds[k], bounds[k + 1], part_path(path, bounds[k]))
                      for k in range(count)]
            parts.append((name, path, [p[2] for p in pieces]))
            tasks += [("element", name, a, b, p) for a, b, p in pieces]
    if obs_steps > 0:
        tasks.insert(1, ("observed", obs_steps))
    results = run_tasks(catchment, tasks, args.jobs)
    balance, gw_notes = results[0]
    if parts:
        notes = [r for task, r in zip(tasks, results) if task[0] == "element" and task[1] == "GW"]
        gw_notes = ([any(n[0][c] for n in notes) for c in range(len(catchment["units"]))],
                    [any(n[1][c] for n in notes) for c in range(len(catchment["units"]))])
        for name, path, pieces in parts:
            join_parts(path, pieces)
    if not args.no_obs:
        write_observations(os.path.join(out, "obs"), args.seed,
                           results[1] if obs_steps > 0 else [])

    both = [w and d for w, d in zip(*gw_notes)]
    return {"catchment": catchment, "elements": len(elements),
            "clockwise": sum(1 for a in geometry["area"] if a < 0), "nodes": len(nodes),
            "total_area": sum(geometry["area"]), "segments": len(rivers),
            "both_wet_and_dry": sum(1 for u in catchment["unit_of"] if both[u]),
            "balance": balance}


def part_path(path, first):
    return path if first == 0 else "%s.part%d" % (path, first)


def join_parts(path, pieces):
    """Appends the later parts of a file to its first part, which is the file itself."""
    if len(pieces) == 1:
        return
    with open(path, "ab") as f:
        for piece in pieces[1:]:
            with open(piece, "rb") as part:
                shutil.copyfileobj(part, f, 1 << 22)
            os.remove(piece)


# ---------------------------------------------------------------------------------------------
# Ensemble of runs with sampled calibration values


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


def write_run_discharge(catchment, path, mult, steps):
    """River flux file 1 of one ensemble run: the model run with the run's multipliers."""
    record = "\t".join(["%.6f"] * len(catchment["segments"]["down"])) + "\n"
    with open(path, "w", buffering=1 << 20) as f:
        for discharge in simulate(catchment, mult, steps, True, discharge_only=True):
            f.write(record % tuple(discharge))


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
    file 1 are its own, every other file is the one of the run the observations come from and is
    hard-linked to the first run's (copied where links cannot be made). A run's discharge is what
    the model gives with its multipliers, so the fit is best near the true multipliers in the
    values that matter (the groundwater recession, the root zone's capacity, transpiration and
    less so percolation, soil evaporation, infiltration and the specific yield) and does not
    depend on the others."""
    began = time.monotonic()
    runs = args.ensemble
    width = max(3, len(str(runs)))
    names = ["run%0*d" % (width, k + 1) for k in range(runs)]
    os.makedirs(args.out, exist_ok=True)
    first = os.path.join(args.out, names[0])
    model = write_model(first, args)
    catchment = model["catchment"]
    calib = args.project + ".calib"
    discharge = args.project + ".rivFlx1.txt"
    shared = sorted(n for n in os.listdir(first)
                    if os.path.isfile(os.path.join(first, n)) and n not in (calib, discharge))
    tasks = []
    for k, (name, values) in enumerate(zip(names, sample_calibration(args.seed, runs))):
        directory = os.path.join(args.out, name)
        os.makedirs(directory, exist_ok=True)
        if k > 0:
            for n in shared:
                link_or_copy(os.path.join(first, n), os.path.join(directory, n))
        write_calibration(os.path.join(directory, calib), calibration_groups(values))
        tasks.append(("discharge", os.path.join(directory, discharge), values, args.steps))
    run_tasks(catchment, tasks, args.jobs)
    with open(os.path.join(args.out, "runs.txt"), "w") as f:
        f.write("".join(n + "\n" for n in names))
    print("%s: %d runs (%s to %s) of %d elements, %d segments, %d steps of %g min, "
          "calibration sampled; %.1f s"
          % (args.out, runs, names[0], names[-1], model["elements"], model["segments"],
             args.steps, args.interval, time.monotonic() - began))
    return 0


if __name__ == "__main__":
    sys.exit(main())
