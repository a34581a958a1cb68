#!/usr/bin/env python3
"""Works out an ensemble's analysis anew from the runs' own files and the parameters in its table,
and compares every figure of the tables beside the ensemble page with it: the objectives, the
ranks, the behavioural runs and their GLUE likelihoods, the prediction bounds at every step, the
P-factor and the R-factor, the Pareto front, each parameter's range, posterior quantiles,
Kolmogorov-Smirnov distance and p-value and their ranking, the rank correlations of the
behavioural runs' parameters, and the summary.

  check_analysis.py FOLDER STEM [--objective NAME]... [--behavioural T] [--warmup N]

FOLDER is where the command ran (the runs of the table's run column are read there); STEM names
the tables (FOLDER/STEM.csv, FOLDER/STEM-band.csv, ...). Prints every difference and the number of
figures compared; exit status 0 when nothing differs.
"""

import argparse
import csv
import math
import os
import sys

IDEALS = {"kge": 1.0, "nse": 1.0, "pbias": 0.0}
BAND_SHARES = (0.05, 0.5, 0.95)
POSTERIOR_SHARES = (0.05, 0.25, 0.5, 0.75, 0.95)

problems = []
compared = [0]


def fixed(value):
    """A real as the tables write it."""
    if math.isnan(value):
        return "nan"
    if value == 0:
        return "0.000000"
    return "%.6f" % value


def same_text(what, field, value):
    compared[0] += 1
    if field != fixed(value):
        problems.append("%s: the table says %s, worked out %s" % (what, field, fixed(value)))


def near(what, field, value):
    compared[0] += 1
    shown = float(field)
    if math.isnan(value) or math.isnan(shown):
        if not (math.isnan(value) and math.isnan(shown)):
            problems.append("%s: the table says %s, worked out %s" % (what, field, fixed(value)))
        return
    if abs(shown - value) > 1e-6 * max(1.0, abs(value)) + 5e-7:
        problems.append("%s: the table says %s, worked out %.9f" % (what, field, value))


def equal(what, shown, value):
    compared[0] += 1
    if shown != value:
        problems.append("%s: the table says %r, worked out %r" % (what, shown, value))


def read_rows(path):
    with open(path, newline="") as f:
        return list(csv.reader(f))


def usable(o):
    return math.isfinite(o) and o != -9999.0


def read_run(path):
    """The date stamps and simulated discharge of discharge.txt, and the raw obs file."""
    stamps, sim = [], []
    with open(os.path.join(path, "discharge.txt")) as f:
        next(f)
        for line in f:
            if line.strip():
                fields = line.rstrip("\r\n").split(",")
                stamps.append(fields[0])
                sim.append(float(fields[1]))
    obs = []
    with open(os.path.join(path, "obs")) as f:
        for word in f.read().split():
            obs.append(float(word))
    return stamps, sim, obs


def objective(name, s, o):
    n = len(o)
    ms, mo = sum(s) / n, sum(o) / n
    if name == "pbias":
        return 100.0 * sum(a - b for a, b in zip(s, o)) / sum(o)
    vo = sum((b - mo) ** 2 for b in o)
    if name == "nse":
        return 1.0 - sum((a - b) ** 2 for a, b in zip(s, o)) / vo
    vs = sum((a - ms) ** 2 for a in s)
    cov = sum((a - ms) * (b - mo) for a, b in zip(s, o))
    r = cov / math.sqrt(vs * vo)
    alpha = math.sqrt(vs / vo)
    beta = ms / mo
    return 1.0 - math.sqrt((r - 1) ** 2 + (alpha - 1) ** 2 + (beta - 1) ** 2)


def weighted_quantiles(values, shares):
    """values: (value, weight, run); the smallest value whose cumulative weight reaches each
    share of the total, equal values in run order; alike when the weights sum to 0."""
    values = sorted(values, key=lambda v: (v[0], v[2]))
    total = sum(v[1] for v in values)
    alike = not total > 0
    if alike:
        total = float(len(values))
    out = []
    for p in shares:
        cumulative = 0.0
        chosen = None
        for v in values:
            cumulative += 1.0 if alike else v[1]
            if cumulative >= p * total:
                chosen = v[0]
                break
        if chosen is None:
            chosen = values[-1][0] if values else float("nan")
        out.append(chosen)
    return out


def ks(a, b):
    a, b = sorted(a), sorted(b)
    if not a or not b:
        return float("nan")
    i = j = 0
    d = 0.0
    while i < len(a) and j < len(b):
        x = min(a[i], b[j])
        while i < len(a) and a[i] <= x:
            i += 1
        while j < len(b) and b[j] <= x:
            j += 1
        d = max(d, abs(i / len(a) - j / len(b)))
    return d


def ks_p(d, n, m):
    """The Kolmogorov distribution's tail (Numerical Recipes' probks) at the corrected statistic."""
    if math.isnan(d) or n == 0 or m == 0:
        return float("nan")
    e = n * m / (n + m)
    lam = (math.sqrt(e) + 0.12 + 0.11 / math.sqrt(e)) * d
    a2 = -2.0 * lam * lam
    fac, total, before = 2.0, 0.0, 0.0
    for j in range(1, 101):
        term = fac * math.exp(a2 * j * j)
        total += term
        if abs(term) <= 0.001 * before or abs(term) <= 1e-8 * total:
            return min(max(total, 0.0), 1.0)
        fac = -fac
        before = abs(term)
    return 1.0


def ranks(values):
    order = sorted(range(len(values)), key=lambda i: values[i])
    out = [0.0] * len(values)
    i = 0
    while i < len(order):
        j = i
        while j + 1 < len(order) and values[order[j + 1]] == values[order[i]]:
            j += 1
        for k in range(i, j + 1):
            out[order[k]] = (i + 1 + j + 1) / 2.0
        i = j + 1
    return out


def spearman(x, y):
    if len(x) < 2:
        return float("nan")
    rx, ry = ranks(x), ranks(y)
    mx, my = sum(rx) / len(rx), sum(ry) / len(ry)
    sxy = sum((a - mx) * (b - my) for a, b in zip(rx, ry))
    sxx = sum((a - mx) ** 2 for a in rx)
    syy = sum((b - my) ** 2 for b in ry)
    if sxx <= 0 or syy <= 0:
        return float("nan")
    return sxy / math.sqrt(sxx * syy)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("folder")
    parser.add_argument("stem")
    parser.add_argument("--objective", action="append", default=[])
    parser.add_argument("--behavioural", type=float)
    parser.add_argument("--warmup", type=int, default=0)
    args = parser.parse_args()
    objectives = args.objective or ["kge"]
    base = os.path.join(args.folder, args.stem)

    table = read_rows(base + ".csv")
    header, rows = table[0], table[1:]
    col = {name: i for i, name in enumerate(header)}
    names = header[1:header.index("nse")]
    runs = [row[0] for row in rows]

    # The objectives of every run that was scored, from its own files.
    series = {}
    values = {o: [float("nan")] * len(rows) for o in objectives}
    for r, row in enumerate(rows):
        if row[col["problem"]]:
            continue
        stamps, sim, obs = read_run(os.path.join(args.folder, row[0]))
        series[r] = (stamps, sim, obs)
        pairs = [(sim[t], obs[t]) for t in range(args.warmup, len(sim))
                 if t < len(obs) and usable(obs[t]) and math.isfinite(sim[t])]
        equal("%s n_pairs" % row[0], row[col["n_pairs"]], str(len(pairs)))
        for o in objectives:
            values[o][r] = objective(o, [p[0] for p in pairs], [p[1] for p in pairs])
            near("%s %s" % (row[0], o), row[col[o]], values[o][r])

    first = objectives[0]
    ideal = IDEALS[first]
    ranked = [r for r in range(len(rows)) if r in series and math.isfinite(values[first][r])]
    ranked.sort(key=lambda r: abs(values[first][r] - ideal))
    rank_of = {r: i + 1 for i, r in enumerate(ranked)}
    reach = abs(args.behavioural - ideal) if args.behavioural is not None else float("inf")
    behavioural = [r for r in ranked if abs(values[first][r] - ideal) <= reach]
    likelihood = [0.0] * len(rows)
    if args.behavioural is not None:
        for r in behavioural:
            likelihood[r] = max(reach - abs(values[first][r] - ideal), 0.0)
    if not sum(likelihood) > 0:
        for r in behavioural:
            likelihood[r] = 1.0

    # Pareto: no other candidate at least as close in every objective and closer in one.
    candidates = [r for r in ranked if all(math.isfinite(values[o][r]) for o in objectives)]
    dist = {r: [abs(values[o][r] - IDEALS[o]) for o in objectives] for r in candidates}
    front = set()
    for r in candidates:
        if not any(all(a <= b for a, b in zip(dist[q], dist[r])) and
                   any(a < b for a, b in zip(dist[q], dist[r])) for q in candidates if q != r):
            front.add(r)

    for r, row in enumerate(rows):
        equal("%s rank" % row[0], row[col["rank"]], str(rank_of.get(r, 0)))
        equal("%s behavioural" % row[0], row[col["behavioural"]],
              "1" if r in behavioural else "0")
        near("%s likelihood" % row[0], row[col["likelihood"]], likelihood[r])
        equal("%s pareto" % row[0], row[col["pareto"]], "1" if r in front else "0")

    # The prediction bounds, step by step, from every behavioural run's discharge.txt.
    band = read_rows(base + "-band.csv")
    equal("band header", band[0], ["date", "observed", "lower", "median", "upper", "best"])
    reference = series[ranked[0]] if ranked else next(iter(series.values()))
    stamps, _, obs = reference
    equal("band steps", len(band) - 1, len(stamps))
    members = sorted(behavioural)
    best = ranked[0] if ranked else None
    inside = steps = 0
    width = 0.0
    observed = []
    for t, line in enumerate(band[1:]):
        equal("band date %d" % (t + 1), line[0], stamps[t])
        o = obs[t] if t < len(obs) and usable(obs[t]) else float("nan")
        same_text("band observed %d" % (t + 1), line[1], o)
        at = [(series[r][1][t], likelihood[r], r) for r in members
              if math.isfinite(series[r][1][t])]
        q = weighted_quantiles(at, BAND_SHARES) if at else [float("nan")] * 3
        for k, name in enumerate(("lower", "median", "upper")):
            same_text("band %s %d" % (name, t + 1), line[2 + k], q[k])
        same_text("band best %d" % (t + 1), line[5],
                  series[best][1][t] if best is not None else float("nan"))
        if t >= args.warmup and not math.isnan(o) and at:
            steps += 1
            observed.append(o)
            inside += 1 if q[0] <= o <= q[2] else 0
            width += q[2] - q[0]

    # The parameters, from the table's columns.
    def parameter(r, k):
        return float(rows[r][1 + k])

    params = read_rows(base + "-parameters.csv")
    summaries = []
    for k, name in enumerate(names):
        every = [parameter(r, k) for r in ranked]
        good = [v for v in every if math.isfinite(v)]
        b = [parameter(r, k) for r in ranked if r in behavioural and math.isfinite(parameter(r, k))]
        n = [parameter(r, k) for r in ranked
             if r not in behavioural and math.isfinite(parameter(r, k))]
        d = ks(b, n)
        posterior = weighted_quantiles(
            [(parameter(r, k), likelihood[r], r) for r in members
             if math.isfinite(parameter(r, k))], POSTERIOR_SHARES) if b else [float("nan")] * 5
        log_axis = bool(good) and min(good) > 0 and max(good) > 100 * min(good)
        summaries.append((name, d, ks_p(d, len(b), len(n)), len(b), len(n),
                          [min(good), max(good), min(b) if b else float("nan"),
                           max(b) if b else float("nan")],
                          posterior, parameter(best, k) if best is not None else float("nan"),
                          log_axis))
    order = sorted(range(len(summaries)),
                   key=lambda i: (math.isnan(summaries[i][1]),
                                  -summaries[i][1] if not math.isnan(summaries[i][1]) else 0))
    equal("parameter rows", len(params) - 1, len(names))
    for place, i in enumerate(order):
        name, d, p, nb, nn, ranges, posterior, best_value, log_axis = summaries[i]
        line = params[1 + place]
        what = "parameter %d (%s)" % (place + 1, name)
        equal(what + " name", line[0], name)
        equal(what + " rank", line[1], str(place + 1))
        near(what + " ks_distance", line[2], d)
        near(what + " ks_p_value", line[3], p)
        equal(what + " counts", line[4:6], [str(nb), str(nn)])
        for k, v in enumerate(ranges):
            same_text(what + " range %d" % k, line[6 + k], v)
        for k, v in enumerate(posterior):
            same_text(what + " posterior %d" % k, line[10 + k], v)
        same_text(what + " best", line[15], best_value)
        equal(what + " log_axis", line[16], "1" if log_axis else "0")

    # The rank correlations of the behavioural runs' parameters.
    corr = read_rows(base + "-correlations.csv")
    equal("correlations header", corr[0], ["correlation"] + names)
    for a, name in enumerate(names):
        equal("correlations row %s" % name, corr[1 + a][0], name)
        for b in range(len(names)):
            x, y = [], []
            for r in members:
                if math.isfinite(parameter(r, a)) and math.isfinite(parameter(r, b)):
                    x.append(parameter(r, a))
                    y.append(parameter(r, b))
            near("correlation %s %s" % (name, names[b]), corr[1 + a][1 + b], spearman(x, y))

    # The summary.
    summary = dict((line[0], line[1]) for line in read_rows(base + "-summary.csv")[1:])
    equal("summary runs", summary["runs"], str(len(rows)))
    equal("summary ranked", summary["ranked"], str(len(ranked)))
    equal("summary behavioural", summary["behavioural"], str(len(behavioural)))
    equal("summary best_run", summary["best_run"], rows[best][0] if best is not None else "")
    equal("summary pareto_runs", summary["pareto_runs"], str(len(front)))
    equal("summary band_steps", summary["band_steps"], str(steps))
    equal("summary band_inside", summary["band_inside"], str(inside))
    if steps:
        mean = sum(observed) / steps
        sd = math.sqrt(sum((o - mean) ** 2 for o in observed) / steps)
        near("summary p_factor", summary["p_factor"], inside / steps)
        near("summary mean_band_width", summary["mean_band_width"], width / steps)
        near("summary observed_sd", summary["observed_sd"], sd)
        near("summary r_factor", summary["r_factor"], width / steps / sd)
    for o, name in enumerate(objectives):
        suffix = "" if o == 0 else "_%d" % (o + 1)
        equal("summary objective" + suffix, summary["objective" + suffix], name)

    for line in problems[:60]:
        print(line)
    if len(problems) > 60:
        print("... and %d more" % (len(problems) - 60))
    print("%d figures compared, %d differ" % (compared[0], len(problems)))
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
