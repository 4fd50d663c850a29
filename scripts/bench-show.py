#!/usr/bin/env python3
"""Frame intervals of the whole show as it runs, per time window, with a plot.

    scripts/bench-show.py [--build DIR] [--svg FILE] [--csv FILE] [--keep FILE]
                          [--screen WxH] [--cores N] [-- QEL_OPTIONS...]

Runs the real show (DIR/show/qel, default build) once under a virtual X
display (Xvfb, 800 x 600 x 24, or --screen) with OpenAL Soft's null output
and its `--stats=FILE` option, then reads the CSV the show writes at its end
(one row per frame: show time in ms, interval since the previous frame in
ms). With --csv FILE it reads that CSV instead and runs nothing. --cores N
runs the X server and the show on the first N cores only (taskset), with
Mesa's rasteriser threads set to N, as on a machine of N cores; options after
`--` go to qel (for example `-- --fullscreen --render 800x600`). The show's
own table, with the picture's size most of each window's frames were drawn
at, follows the figures.

Prints per time window the frames, the median, p95, p99 and worst interval
and the frame rate of the median; frames within 300 ms of a window boundary
are left out of these figures (the first frame of a window is measured on its
own in the list below). Then every interval of 100 ms or more after the first
frame, with its show time. Writes an SVG plot (default DIR/bench-show.svg) of
every frame interval over show time with the window boundaries and the 16.7 ms
line (60 frames per second). --keep FILE keeps the CSV.

Exit code 0 when the run and the files succeeded (whatever the figures), 1
otherwise.
"""
import argparse
import math
import os
import signal
import statistics
import subprocess
import sys
import tempfile
import time

WINDOW_START = [0, 12900, 28200, 51600, 78000, 101000, 124000, 139680]
SHOW_LENGTH = 158880
EDGE_MS = 300
HITCH_MS = 100.0
FRAME_GOAL_MS = 1000.0 / 60.0


def window_of(t):
    w = 0
    for i, s in enumerate(WINDOW_START):
        if t >= s:
            w = i
    return w


def percentile(sorted_values, p):
    """Nearest-rank percentile of a sorted list."""
    if not sorted_values:
        return float("nan")
    k = max(0, min(len(sorted_values) - 1, math.ceil(p / 100.0 * len(sorted_values)) - 1))
    return sorted_values[k]


def read_csv(path):
    rows = []
    with open(path) as f:
        header = f.readline().strip()
        if header != "show_time_ms,frame_time_ms":
            raise ValueError("%s: not a --stats CSV (header %r)" % (path, header))
        for n, line in enumerate(f, start=2):
            line = line.strip()
            if not line:
                continue
            parts = line.split(",")
            if len(parts) != 2:
                raise ValueError("%s: line %d: expected two values" % (path, n))
            rows.append((int(parts[0]), float(parts[1])))
    return rows


def wait_for_display(display, xvfb):
    for _ in range(100):
        if subprocess.call(["xdpyinfo", "-display", display], stdout=subprocess.DEVNULL,
                           stderr=subprocess.DEVNULL) == 0:
            return
        if xvfb.poll() is not None:
            break
        time.sleep(0.1)
    raise RuntimeError("Xvfb did not start on %s" % display)


def run_show(build, csv, screen="800x600", cores=0, options=()):
    """Plays the show once; returns the table it printed at its end."""
    qel = os.path.join(build, "show", "qel")
    if not os.access(qel, os.X_OK):
        raise RuntimeError("no show at %s (build it first)" % qel)
    pin = ["taskset", "-c", "0-%d" % (cores - 1)] if cores > 0 else []
    display = ":%d" % (200 + os.getpid() % 50)
    xvfb = subprocess.Popen(pin + ["Xvfb", display, "-screen", "0", screen + "x24", "-nolisten", "tcp"],
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, start_new_session=True)
    try:
        wait_for_display(display, xvfb)
        env = dict(os.environ, DISPLAY=display, ALSOFT_DRIVERS="null")
        env.pop("SDL_VIDEODRIVER", None)
        if cores > 0:
            env["LP_NUM_THREADS"] = str(cores)
        show = subprocess.run(pin + [qel, "--stats=" + csv] + list(options), env=env, stdout=subprocess.DEVNULL,
                              stderr=subprocess.PIPE, timeout=900)
        err = show.stderr.decode(errors="replace")
        if show.returncode != 0:
            raise RuntimeError("the show ended with %d: %s" % (show.returncode, err))
        lines = err.splitlines()
        start = next((i for i, l in enumerate(lines) if l.startswith("window frames ")), len(lines))
        return lines[start:start + 1 + len(WINDOW_START)]
    finally:
        os.killpg(xvfb.pid, signal.SIGTERM)
        xvfb.wait()


def window_table(rows):
    per = [[] for _ in WINDOW_START]
    for t, ms in rows[1:]:
        w = window_of(t)
        end = WINDOW_START[w + 1] if w + 1 < len(WINDOW_START) else SHOW_LENGTH
        if WINDOW_START[w] + EDGE_MS <= t < end - EDGE_MS:
            per[w].append(ms)
    lines = ["window  frames  median     p95     p99   worst  frames/s (median)   (ms; %d ms at each window edge left out)"
             % EDGE_MS]
    for w, values in enumerate(per):
        v = sorted(values)
        if not v:
            lines.append("  %d          0" % (w + 1))
            continue
        med = statistics.median(v)
        lines.append("  %d    %6d  %6.1f  %6.1f  %6.1f  %6.1f  %8.1f" %
                     (w + 1, len(v), med, percentile(v, 95), percentile(v, 99), v[-1], 1000.0 / med if med else 0))
    return lines


def hitch_lines(rows):
    lines = []
    for t, ms in rows[1:]:
        if ms >= HITCH_MS:
            lines.append("  %7.3f s  window %d  %7.1f ms" % (t / 1000.0, window_of(t) + 1, ms))
    head = "intervals of %d ms or more after the first frame: %d" % (HITCH_MS, len(lines))
    return [head] + lines


def write_svg(rows, path):
    width, height = 1200, 420
    left, right, top, bottom = 60, 20, 30, 40
    top_ms = 50.0  # the plot's ceiling; longer intervals are drawn at the top edge in red
    pw, ph = width - left - right, height - top - bottom

    def x(t):
        return left + pw * t / SHOW_LENGTH

    def y(ms):
        return top + ph * (1 - min(ms, top_ms) / top_ms)

    out = ['<svg xmlns="http://www.w3.org/2000/svg" width="%d" height="%d" font-family="sans-serif" font-size="11">'
           % (width, height),
           '<rect width="100%" height="100%" fill="white"/>',
           '<text x="%d" y="18" font-size="13">Frame interval over show time (%d frames)</text>' % (left, len(rows))]
    for ms in range(0, int(top_ms) + 1, 10):
        out.append('<line x1="%d" x2="%d" y1="%.1f" y2="%.1f" stroke="#ddd"/>' % (left, width - right, y(ms), y(ms)))
        out.append('<text x="%d" y="%.1f" text-anchor="end">%d ms</text>' % (left - 4, y(ms) + 4, ms))
    for w, s in enumerate(WINDOW_START):
        out.append('<line x1="%.1f" x2="%.1f" y1="%d" y2="%d" stroke="#888" stroke-dasharray="4 3"/>'
                   % (x(s), x(s), top, height - bottom))
        end = WINDOW_START[w + 1] if w + 1 < len(WINDOW_START) else SHOW_LENGTH
        out.append('<text x="%.1f" y="%d" text-anchor="middle">%d</text>' % (x((s + end) / 2), top + 12, w + 1))
    for sec in range(0, SHOW_LENGTH // 1000 + 1, 20):
        out.append('<text x="%.1f" y="%d" text-anchor="middle">%d s</text>' % (x(sec * 1000), height - bottom + 16, sec))
    points = " ".join("%.1f,%.1f" % (x(t), y(ms)) for t, ms in rows[1:])
    out.append('<polyline fill="none" stroke="#2060c0" stroke-width="0.7" points="%s"/>' % points)
    for t, ms in rows[1:]:
        if ms > top_ms:
            out.append('<circle cx="%.1f" cy="%.1f" r="2.5" fill="red"><title>%.0f ms at %.3f s</title></circle>'
                       % (x(t), y(ms), ms, t / 1000.0))
    out.append('<line x1="%d" x2="%d" y1="%.1f" y2="%.1f" stroke="#d02020" stroke-width="1.2"/>'
               % (left, width - right, y(FRAME_GOAL_MS), y(FRAME_GOAL_MS)))
    out.append('<text x="%d" y="%.1f" fill="#d02020" text-anchor="end">16.7 ms</text>'
               % (width - right - 2, y(FRAME_GOAL_MS) - 3))
    out.append('<text x="%d" y="%d">window boundaries dashed; intervals above %d ms in red at the top</text>'
               % (left, height - 6, top_ms))
    out.append("</svg>")
    with open(path, "w") as f:
        f.write("\n".join(out) + "\n")


def main():
    ap = argparse.ArgumentParser(description="Frame intervals of the whole show per time window, with a plot.")
    ap.add_argument("--build", default="build", help="build folder (default build)")
    ap.add_argument("--svg", help="plot to write (default BUILD/bench-show.svg)")
    ap.add_argument("--csv", help="read this --stats CSV instead of running the show")
    ap.add_argument("--keep", help="keep the show's CSV as this file")
    ap.add_argument("--screen", default="800x600", help="the virtual screen's size, WxH (default 800x600)")
    ap.add_argument("--cores", type=int, default=0, help="run on the first N cores only")
    argv = sys.argv[1:]
    options = argv[argv.index("--") + 1:] if "--" in argv else []
    a = ap.parse_args(argv[:argv.index("--")] if "--" in argv else argv)
    own = []
    try:
        if a.csv:
            csv = a.csv
        else:
            csv = a.keep or os.path.join(tempfile.mkdtemp(prefix="qel-bench-show-"), "stats.csv")
            own = run_show(a.build, os.path.abspath(csv), a.screen, a.cores, options)
        rows = read_csv(csv)
        if len(rows) < 2:
            raise ValueError("%s: fewer than two frames" % csv)
        print("\n".join(window_table(rows)))
        print("\n".join(hitch_lines(rows)))
        if own:
            print("the show's own table (all frames, the picture's size last):")
            print("\n".join("  " + l for l in own))
        svg = a.svg or os.path.join(a.build, "bench-show.svg")
        write_svg(rows, svg)
        print("plot: %s" % svg)
    except (OSError, ValueError, RuntimeError, subprocess.TimeoutExpired) as e:
        print("bench-show: %s" % e, file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
