#!/usr/bin/env python3
"""Measuring helpers for bench/run.sh (standard library only).

  measure.py exec [--stdout FILE] -- CMD [ARG...]
      Runs CMD once and prints "WALL_SECONDS PEAK_RSS_KB CPU_SECONDS EXIT_STATUS".
      Peak RSS is the child's ru_maxrss (kilobytes on Linux), CPU seconds its
      user plus system time (children it waited for included). The child's
      standard output goes to FILE (default: inherited).

  measure.py rg-loop ROOT IDENTS_FILE
      Launches, for each identifier of IDENTS_FILE in order, exactly the
      search the tool launches for an identifier:
        rg --files-with-matches --fixed-strings --max-count 1
           -g '!.git/**' -g '!.tovik/**' -g '!node_modules/**' IDENT ROOT
      with the null device as stdin, stdout and stderr, one child at a time,
      and prints "WALL_SECONDS LAUNCHES FOUND".

  measure.py table RESULTS_FILE
      Prints the Markdown table of a run of the presets from the raw figures
      that bench/run.sh wrote, tab-separated, one line each:
        meta PRESET INPUT_BYTES LINES COUNTERS(match|DIFFER)
        run PRESET ROUND PROGRAM(tool|jq|floor) WALL_SECONDS PEAK_RSS_KB CPU_SECONDS
"""

import os
import resource
import shutil
import sys
import time


def spawn_wait(argv, stdout_path=None, null_all=False):
    actions = []
    if null_all:
        actions = [(os.POSIX_SPAWN_OPEN, 0, os.devnull, os.O_RDONLY, 0),
                   (os.POSIX_SPAWN_OPEN, 1, os.devnull, os.O_WRONLY, 0),
                   (os.POSIX_SPAWN_OPEN, 2, os.devnull, os.O_WRONLY, 0)]
    elif stdout_path is not None:
        actions = [(os.POSIX_SPAWN_OPEN, 1, stdout_path,
                    os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o644)]
    pid = os.posix_spawn(argv[0], argv, os.environ, file_actions=actions)
    _, status = os.waitpid(pid, 0)
    return os.waitstatus_to_exitcode(status)


def cmd_exec(args):
    stdout_path = None
    if args and args[0] == "--stdout":
        stdout_path = args[1]
        args = args[2:]
    if not args or args[0] != "--" or len(args) < 2:
        sys.exit("usage: measure.py exec [--stdout FILE] -- CMD [ARG...]")
    argv = args[1:]
    exe = shutil.which(argv[0]) if "/" not in argv[0] else argv[0]
    if exe is None:
        sys.exit("measure.py: %s: not found" % argv[0])
    argv = [exe] + argv[1:]
    start = time.perf_counter()
    rc = spawn_wait(argv, stdout_path=stdout_path)
    wall = time.perf_counter() - start
    ru = resource.getrusage(resource.RUSAGE_CHILDREN)
    print("%.6f %d %.3f %d" % (wall, ru.ru_maxrss, ru.ru_utime + ru.ru_stime, rc))


def cmd_rg_loop(args):
    if len(args) != 2:
        sys.exit("usage: measure.py rg-loop ROOT IDENTS_FILE")
    root, idents_file = args
    rg = shutil.which("rg")
    if rg is None:
        sys.exit("measure.py: rg not found on PATH")
    with open(idents_file) as f:
        idents = [ln.strip() for ln in f if ln.strip()]
    found = 0
    start = time.perf_counter()
    for ident in idents:
        argv = [rg, "--files-with-matches", "--fixed-strings", "--max-count", "1",
                "-g", "!.git/**", "-g", "!.tovik/**", "-g", "!node_modules/**",
                ident, root]
        if spawn_wait(argv, null_all=True) == 0:
            found += 1
    wall = time.perf_counter() - start
    print("%.6f %d %d" % (wall, len(idents), found))


def median(values):
    v = sorted(values)
    n = len(v)
    return v[n // 2] if n % 2 else (v[n // 2 - 1] + v[n // 2]) / 2


def grouped(n):
    return "{:,}".format(int(round(n))).replace(",", " ")


def cmd_table(args):
    if len(args) != 1:
        sys.exit("usage: measure.py table RESULTS_FILE")
    meta = {}
    runs = {}       # preset -> program -> round -> (wall, rss_kb)
    with open(args[0]) as f:
        for ln in f:
            fields = ln.rstrip("\n").split("\t")
            if fields[0] == "meta":
                meta[fields[1]] = (int(fields[2]), int(fields[3]), fields[4])
            elif fields[0] == "run":
                shape, rnd, prog = fields[1], int(fields[2]), fields[3]
                runs.setdefault(shape, {}).setdefault(prog, {})[rnd] = (
                    float(fields[4]), int(fields[5]))
    print("| preset | input | lines | tool (median) | tool MB/s | tool lines/s "
          "| peak RSS / input | jq time / tool time | floor time / tool time "
          "| floor MB/s | counters |")
    print("| --- | ---: | ---: | ---: | ---: | ---: | ---: | ---: | ---: | ---: | --- |")
    rounds = set()
    for shape, (in_bytes, lines, counters) in meta.items():
        progs = runs.get(shape, {})
        tool = progs.get("tool", {})
        if not tool:
            continue
        rounds.add(len(tool))
        t = median(w for w, _ in tool.values())
        rss = max(r for _, r in tool.values()) * 1024

        def ratio(prog):
            other = progs.get(prog, {})
            per_round = [other[k][0] / tool[k][0] for k in tool if k in other]
            return "%.2f" % median(per_round) if per_round else "–"

        floor = progs.get("floor", {})
        floor_rate = ("%.1f" % (in_bytes / 1e6 / median(w for w, _ in floor.values()))
                      if floor else "–")
        print("| %s | %.1f MB | %s | %.2f s | %.1f | %s | %.2f | %s | %s | %s | %s |" % (
            shape, in_bytes / 1e6, grouped(lines), t, in_bytes / 1e6 / t,
            grouped(lines / t), rss / in_bytes, ratio("jq"), ratio("floor"),
            floor_rate, counters))
    print()
    n = "/".join(str(r) for r in sorted(rounds))
    print("Medians of %s interleaved round%s (tool, jq, floor) per preset; "
          "peak RSS is the largest of the tool's runs. Each ratio is the median "
          "of the per-round ratios of wall times: above 1 for jq means the tool "
          "is faster than jq, below 1 for the floor means the floor is faster "
          "than the tool." % (n, "" if n == "1" else "s"))


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    mode, rest = sys.argv[1], sys.argv[2:]
    if mode == "exec":
        cmd_exec(rest)
    elif mode == "rg-loop":
        cmd_rg_loop(rest)
    elif mode == "table":
        cmd_table(rest)
    else:
        sys.exit(__doc__)


if __name__ == "__main__":
    main()
