#!/usr/bin/env python3
"""Prints the benchmark's table from the results that bench/run.sh gathered:
hyperfine's JSON for the timed runs (medians) and the peak memory of each run
(medians again), with the goals beside them.
"""

import argparse
import glob
import json
import os
import statistics
import subprocess

MiB = 1024 * 1024


def medians(path):
    with open(path) as file:
        return {result["command"]: result["median"] for result in json.load(file)["results"]}


def rounds(results, text):
    """The time of each listing of text, one for each encoding, in every
    round that ran them in turn."""
    times = []
    for path in glob.glob(os.path.join(results, f"encodings-{text}-*.json")):
        with open(path) as file:
            times.append({result["command"]: result["times"][0] for result in json.load(file)["results"]})
    return times


def runs(path):
    with open(path) as file:
        return min(len(result["times"]) for result in json.load(file)["results"])


def peak_medians(path):
    """Median peak of each program, in KiB."""
    peaks = {}
    with open(path) as file:
        for line in file:
            name, *values = line.split()
            peaks[name] = statistics.median(int(value) for value in values)
    return peaks


def processor():
    with open("/proc/cpuinfo") as file:
        for line in file:
            if line.startswith("model name"):
                return line.split(":", 1)[1].strip()
    return "unknown processor"


def filesystem(path):
    return subprocess.run(["stat", "-f", "-c", "%T", path], capture_output=True, text=True).stdout.strip()


def verdict(met):
    return "met" if met else "MISSED"


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("results")
    parser.add_argument("--large", required=True)
    parser.add_argument("--many", required=True)
    parser.add_argument("--many-blocks", type=int, required=True)
    parser.add_argument("--rerun", required=True)
    parser.add_argument("--rerun-blocks", type=int, required=True)
    parser.add_argument("--rerun-long-blocks", type=int, required=True)
    parser.add_argument("--long-line", type=int, required=True)
    parser.add_argument("--huge-line", type=int, required=True)
    parser.add_argument("--encoding-size", type=int, required=True)
    parser.add_argument("--scratch", required=True)
    args = parser.parse_args()

    through = medians(os.path.join(args.results, "throughput.json"))
    piped = medians(os.path.join(args.results, "piped.json"))
    over = medians(os.path.join(args.results, "overwrite.json"))
    many = medians(os.path.join(args.results, "many.json"))
    rerun = medians(os.path.join(args.results, "rerun.json"))
    peak = peak_medians(os.path.join(args.results, "memory.txt"))
    encoding_rounds = {text: rounds(args.results, text) for text in ("ascii", "mixed")}
    megabytes = os.path.getsize(args.large) / 1e6
    many_megabytes = os.path.getsize(args.many) / 1e6
    rerun_megabytes = os.path.getsize(args.rerun) / 1e6

    def rate(seconds):
        return f"{seconds:.3f} s, {megabytes / seconds:,.0f} MB/s"

    def mib(kib):
        return f"{kib / 1024:.2f} MiB"

    over_floor = through["txt2nids"] / through["floor"]
    piped_over_floor = piped["txt2nids"] / piped["floor"]
    overwrite_over_floor = over["txt2nids"] / through["floor"]
    over_cat = through["txt2nids"] / through["cat"]
    piped_over_cat = piped["txt2nids"] / piped["cat"]
    python_over = through["python"] / through["txt2nids"]
    over_split = many["txt2nids"] / many["split"]
    many_python_over = many["python"] / many["txt2nids"]
    unchanged_over_fresh = rerun["unchanged"] / rerun["fresh"]
    changed_over_split = rerun["changed"] / rerun["split"]
    above_floor = (peak["medium"] - peak["floor"]) / 1024
    large_over_medium = peak["large"] / peak["medium"] - 1
    long_over_medium = (peak["long"] - peak["medium"]) * 1024
    def spread(text, encoding):
        seconds = [times[f"{text}-{encoding}"] for times in encoding_rounds[text]]
        return f"{statistics.median(seconds):.3f} s ({min(seconds):.3f}-{max(seconds):.3f})"

    encoding_rows = []
    for text, goals, what in (("ascii", {"utf-16": 1.5, "utf-32": 2.5}, "ASCII"),
                              ("mixed", {"utf-16": 2.0, "utf-32": 2.5}, "half the comments Spanish and Japanese")):
        for encoding, name in (("utf-16-le", "UTF-16 LE"), ("utf-16-be", "UTF-16 BE"), ("utf-32-le", "UTF-32 LE")):
            # Each round's own ratio, so that a machine slower in one round than in another counts for nothing.
            ratio = statistics.median(times[f"{text}-{encoding}"] / times[f"{text}-utf-8"]
                                      for times in encoding_rounds[text])
            goal = goals[encoding[:6]]
            encoding_rows.append((f"{name}, {args.encoding_size / 1e6:.0f} MB listing, {what}, over the files of "
                                  "a run before", spread(text, encoding), "UTF-8: " + spread(text, "utf-8"),
                                  f"{ratio:.2f} x UTF-8", f"<= {goal} x", verdict(ratio <= goal)))
    rows = [
        ("measure", "txt2nids", "against", "ratio", "goal", ""),
        (f"throughput, {megabytes:.0f} MB listing, console to /dev/null", rate(through["txt2nids"]),
         "floor program: " + rate(through["floor"]), f"{over_floor:.2f} x floor", "<= 1.15 x",
         verdict(over_floor <= 1.15)),
        ("", "", "cat: " + rate(through["cat"]), f"{over_cat:.2f} x cat", "", ""),
        ("", "", "Python: " + rate(through["python"]), f"{python_over:.1f} x faster", ">= 20 x",
         verdict(python_over >= 20)),
        ("the same, console through a pipe into cat", rate(piped["txt2nids"]),
         "floor program: " + rate(piped["floor"]), f"{piped_over_floor:.2f} x floor", "<= 1.15 x",
         verdict(piped_over_floor <= 1.15)),
        ("", "", "cat | cat: " + rate(piped["cat"]), f"{piped_over_cat:.2f} x cat", "", ""),
        ("the same, over the .nids files of a run before", rate(over["txt2nids"]),
         "floor program, new files: " + rate(through["floor"]), f"{overwrite_over_floor:.2f} x floor", "", ""),
        *encoding_rows,
        (f"many blocks, {args.many_blocks:,} files ({many_megabytes:.0f} MB)", f"{many['txt2nids']:.3f} s",
         f"split: {many['split']:.3f} s", f"{over_split:.2f} x split", "<= 1.2 x", verdict(over_split <= 1.2)),
        ("", "", f"Python: {many['python']:.3f} s", f"{many_python_over:.1f} x faster", "", ""),
        (f"{args.rerun_blocks:,} files ({rerun_megabytes:.1f} MB, {args.rerun_long_blocks} past the write buffer) "
         "again, all unchanged",
         f"{rerun['unchanged']:.3f} s", f"into a fresh folder: {rerun['fresh']:.3f} s",
         f"{unchanged_over_fresh:.2f} x fresh", "<= 1.0 x", verdict(unchanged_over_fresh <= 1.0)),
        ("the same, every NID changed", f"{rerun['changed']:.3f} s",
         f"split over its own files: {rerun['split']:.3f} s", f"{changed_over_split:.2f} x split", "", ""),
        ("peak memory, 50 MB listing", mib(peak["medium"]), "floor program: " + mib(peak["floor"]),
         f"+{above_floor:.2f} MiB", "<= +1.5 MiB", verdict(above_floor <= 1.5)),
        ("peak memory, 500 MB listing", mib(peak["large"]), "50 MB listing: " + mib(peak["medium"]),
         f"{large_over_medium:+.1%}", "within 5%", verdict(abs(large_over_medium) <= 0.05)),
        (f"peak memory, {args.long_line:,}-character lines", mib(peak["long"]),
         "50 MB listing: " + mib(peak["medium"]), f"{long_over_medium / MiB:+.2f} MiB",
         f"<= +{args.long_line / MiB:.2f} MiB (one line)", verdict(long_over_medium <= args.long_line)),
    ]
    for kind, where in (("outside", "outside a block"), ("header", "a header"), ("data", "a data line")):
        above = (peak[f"huge-{kind}"] - peak["floor"]) / 1024
        rows.append((f"peak memory, a {args.huge_line / 1e9:.0f} GB line: {where}", mib(peak[f"huge-{kind}"]),
                     "floor program: " + mib(peak["floor"]), f"+{above:.2f} MiB", "<= +1.5 MiB",
                     verdict(above <= 1.5)))

    print(f"Processor: {processor()}, {os.cpu_count()} cores; scratch: {args.scratch} "
          f"({filesystem(args.scratch)})")
    print(f"Times are medians of {runs(os.path.join(args.results, 'throughput.json'))} runs after a warm-up; "
          "memory is the median peak resident set of as many runs; in brackets the fastest and the slowest run.")
    widths = [max(len(row[i]) for row in rows) for i in range(len(rows[0]))]
    for number, row in enumerate(rows):
        print("  ".join(cell.ljust(width) for cell, width in zip(row, widths)).rstrip())
        if number == 0:
            print("  ".join("-" * width for width in widths))


if __name__ == "__main__":
    main()
