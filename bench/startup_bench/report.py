"""Figures over the runs: medians, ratios to the baseline, and the printed table."""
import math
import os
import statistics

TARGET_RATIO = 1.05
HEADLINE = ("first_paint_ms", "pss_mib")
FIGURES = (  # key, title, unit
    ("first_paint_ms", "spawn -> first paint", "ms"),
    ("pss_mib", "PSS of the process tree at first paint", "MiB"),
    ("anon_mib", "anonymous memory of the tree at first paint (not shared with other programs)", "MiB"),
    ("cpu_ms", "CPU time of the tree at first paint", "ms"),
    ("window_ms", "spawn -> window mapped (for reference)", "ms"),
    ("web_started_ms", "spawn -> web process started (for reference, 10 ms steps)", "ms"),
    ("mark_ms", "spawn -> mark drawn (for reference)", "ms"),
    ("others_cpus", "CPUs busy with other work until the first paint (interference)", "CPUs"),
)
PAIRED = ("first_paint_ms", "pss_mib", "anon_mib", "cpu_ms", "window_ms", "web_started_ms")


def summary(values):
    return {"median": statistics.median(values), "min": min(values), "max": max(values)} if values else None


def median_interval(values, confidence=0.95):
    """Distribution-free confidence interval of the median (order statistics of a binomial)."""
    ordered, n = sorted(values), len(values)
    k = 0  # the largest k with P(Binomial(n, 1/2) < k) <= (1 - confidence) / 2
    while k < n and sum(math.comb(n, i) for i in range(k + 1)) / 2 ** n <= (1 - confidence) / 2:
        k += 1
    if k == 0:
        return None
    return ordered[k - 1], ordered[n - k]


def paired_ratios(runs, baseline_runs):
    """Each round's own ratio to the baseline of the same round: steadier when the machine's
    load drifts. Median and its 95% interval."""
    base = {run["round"]: run for run in baseline_runs}
    ratios = {}
    for figure in PAIRED:
        values = [run[figure] / base[run["round"]][figure] for run in runs
                  if figure in run and base.get(run["round"], {}).get(figure)]
        if values:
            ratios[figure] = {"median": statistics.median(values), "interval95": median_interval(values)}
    return ratios


def breakdown(runs):
    """Medians per kind of process (ui, web, network, bwrap, dbus-proxy) over the runs."""
    per_kind = {}
    for run in runs:
        sums = {}
        for proc in run["processes"]:
            totals = sums.setdefault(proc["kind"], {"pss_mib": 0.0, "anon_mib": 0.0, "cpu_ms": 0.0})
            for figure in totals:
                totals[figure] += proc[figure]
        for kind, totals in sums.items():
            for figure, value in totals.items():
                per_kind.setdefault(kind, {}).setdefault(figure, []).append(value)
    return {kind: {figure: statistics.median(values) for figure, values in figures.items()}
            for kind, figures in per_kind.items()}


def build(results, commands, meta):
    report = dict(meta, target_ratio=TARGET_RATIO, programs={}, ratios={}, paired_ratios={})
    for name, runs in results.items():
        report["programs"][name] = {
            "command": commands[name],
            "summary": {key: summary([r[key] for r in runs if key in r]) for key, _, _ in FIGURES},
            "by_process": breakdown(runs),
            "runs": runs,
        }
    base = report["programs"]["baseline"]["summary"]
    for name in results:
        if name == "baseline":
            continue
        own = report["programs"][name]["summary"]
        label = f"{name}/baseline"
        report["ratios"][label] = {key: own[key]["median"] / base[key]["median"]
                                   for key, _, _ in FIGURES if own[key] and base[key]}
        report["paired_ratios"][label] = paired_ratios(results[name], results["baseline"])
    return report


def print_table(report, out):
    names = list(report["programs"])
    load = report["load_average"]
    print(f"Start-up benchmark: {report['runs']} runs of each program, alternating, after "
          f"{report['warmup']} warm-up run(s) each (display {report['display']}, private session bus)", file=out)
    print(f"Load average (1 min): {load['start'][0]:.2f} at start, {load['end'][0]:.2f} at end, "
          f"{os.cpu_count()} CPUs; wall-clock figures are only as steady as the machine", file=out)
    for key, title, unit in FIGURES:
        print(f"\n{title} ({unit})", file=out)
        print(f"  {'':<24}{'median':>9}{'min':>9}{'max':>9}", file=out)
        digits = 2 if unit == "CPUs" else 1
        for name in names:
            s = report["programs"][name]["summary"][key]
            if s:
                print(f"  {name:<24}{s['median']:>9.{digits}f}{s['min']:>9.{digits}f}{s['max']:>9.{digits}f}",
                      file=out)
        if unit == "CPUs":
            continue
        for label, ratios in report["ratios"].items():
            if key not in ratios:
                continue
            verdict = ""
            if label == "client/baseline" and key in HEADLINE:
                verdict = f"   target <= {TARGET_RATIO:.2f}: {'ok' if ratios[key] <= TARGET_RATIO else 'OVER'}"
            print(f"  {label:<24}{ratios[key]:>9.3f}{verdict}", file=out)
            paired = report["paired_ratios"][label].get(key)
            if paired:
                interval = paired["interval95"]
                span = f"  (95% interval {interval[0]:.3f}-{interval[1]:.3f})" if interval else ""
                print(f"  {'  paired per round':<24}{paired['median']:>9.3f}{span}", file=out)
    print("\nBy process at first paint, medians: PSS MiB / anonymous MiB / CPU ms", file=out)
    for name in names:
        kinds = report["programs"][name]["by_process"]
        print(f"  {name:<24}" + "  ".join(f"{k} {v['pss_mib']:.1f}/{v['anon_mib']:.1f}/{v['cpu_ms']:.0f}"
                                           for k, v in sorted(kinds.items())), file=out)
    if report["session_services"]:
        print("\nSession services each program's warm-up started (shared by the session, not in any tree; "
              "PSS MiB)", file=out)
        for name, started in report["session_services"].items():
            text = ", ".join(f"{s['name']} {s['pss_mib']:.1f}" for s in started) or "none"
            print(f"  {name:<24}{text}", file=out)
    if report.get("micro"):
        print("\nMicro-benchmarks (micro_bench)", file=out)
        for name, value in report["micro"].items():
            if "real_time" in value:
                print(f"  {name:<40}{value['real_time']:>10.0f} {value['time_unit']}", file=out)
            else:
                print(f"  {name}: {value}", file=out)
    if report["failures"]:
        print(f"\n{len(report['failures'])} failed run(s):", file=out)
        for failure in report["failures"]:
            tail = failure.get("stderr_tail", "").strip().replace("\n", "\n    ")
            print(f"  {failure['program']}: {failure['error']}\n    {tail}", file=out)
