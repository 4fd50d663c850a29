#!/usr/bin/env python3
"""A soak of the real show while an author works on it.

    scripts/soak.py [--build DIR] [--minutes M] [--size WxH] [--seed N]
                    [--max-growth-mb MB] [--keep DIR]

Copies the show folder (DIR/show, default build) to a temporary folder and
runs it there under a virtual X display with `--loop --controls --watch`
(OpenAL Soft's null output), for M minutes (default 120). Meanwhile it sends
random control keys (seeks, pauses, steps, time windows, full screen) and
rewrites the show's files as an editor or a build would: a valid other
version (scenes changed through `qel-scene config`/`apply`, the text images
drawn by `qel-forge` with another font), a truncated file, a slow write in
three parts, a write to another name renamed over the file; every bad version
is followed, some seconds later, by the good one again. It samples the
show's resident memory, compares two screenshots a little apart for a
frozen picture (while the show is known to play), and at the end presses
Escape and times the exit.

The resident memory swings by tens of megabytes with what is in flight (two
versions of a file during a swap, the picture's size in full screen), so
every five minutes after the warm-up the soak also takes a checkpoint: it
mends a broken file, returns the show to its window, waits for what it said
of the reload, and keeps the lowest resident memory over ten quiet seconds.
The growth is the least-squares line through the checkpoints. The show keeps
playing through a checkpoint, so its time window, and with it the working
set, still differs from one checkpoint to the next.

Prints one line of figures and exits 0 when the show neither crashed, hung,
ended by itself nor froze, ended on Escape within 1 s, and its memory grew
by less than the bound (default 2 MB) over the run after its first two
minutes (the line through the checkpoints; the line through every sample is
printed beside it). Not part of `make test`: it takes as long as it is told to.
"""
import argparse
import os
import random
import shutil
import signal
import subprocess
import sys
import tempfile
import time

KEYS = ["Right", "Left", "Page_Down", "Page_Up", "Home", "space", "period", "comma", "F11"]
WARM_UP_S = 120
CHECKPOINT_EVERY_S = 300
CHECKPOINT_QUIET_S = 10.0
ESCAPE_BOUND_S = 1.0


def start_xvfb(screen):
    for _ in range(20):
        display = ":%d" % random.randint(300, 900)
        xvfb = subprocess.Popen(["Xvfb", display, "-screen", "0", screen + "x24", "-nolisten", "tcp"],
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        for _ in range(50):
            if subprocess.call(["xdpyinfo", "-display", display], stdout=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL) == 0:
                return xvfb, display
            if xvfb.poll() is not None:
                break
            time.sleep(0.1)
        xvfb.kill()
    sys.exit("soak: Xvfb did not start")


def rss_kb(pid):
    try:
        with open("/proc/%d/status" % pid) as f:
            for line in f:
                if line.startswith("VmRSS:"):
                    return int(line.split()[1])
    except OSError:
        pass
    return None


def screenshot(display, path):
    return subprocess.call(["import", "-display", display, "-window", "root", "rgb:" + path],
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=30) == 0


def same_picture(display, a, b, gap_s):
    if not screenshot(display, a):
        return False
    time.sleep(gap_s)
    if not screenshot(display, b):
        return False
    with open(a, "rb") as fa, open(b, "rb") as fb:
        return fa.read() == fb.read()


def picture_is_frozen(display, a, b, toggle_pause):
    """Still over three looks, the pause toggled between them, so that a
    pause the script lost count of, or a still moment of the show, is not
    taken for a frozen picture. The show plays after it unless it froze."""
    if not same_picture(display, a, b, 0.7):
        return False
    toggle_pause()
    if not same_picture(display, a, b, 0.7):
        return False  # it was paused, and plays now
    toggle_pause()
    return same_picture(display, a, b, 3.0)


def other_versions(show, work):
    """Valid other versions of some of the show's files: {relative path: bytes}."""
    versions = {}
    scene = os.path.join(show, "qel-scene")
    for name in sorted(os.listdir(os.path.join(show, "data"))):
        if not name.endswith(".vnt"):
            continue
        cfg = os.path.join(work, name + ".cfg")
        out = os.path.join(work, name)
        src = os.path.join(show, "data", name)
        if subprocess.call([scene, "config", src, "-o", cfg], stdout=subprocess.DEVNULL) != 0:
            continue
        with open(cfg) as f:
            text = f.read()
        # A wider view: a change anyone sees, valid in every scene.
        text = "\n".join(l if not l.startswith("camerafov=") else "camerafov=70.0000" for l in text.split("\n"))
        with open(cfg, "w") as f:
            f.write(text)
        if subprocess.call([scene, "apply", src, cfg, "-o", out], stdout=subprocess.DEVNULL,
                           stderr=subprocess.DEVNULL) == 0:
            with open(out, "rb") as f:
                versions["data/" + name] = f.read()
    forged = os.path.join(work, "forged")
    serif = "/usr/share/fonts/truetype/dejavu/DejaVuSerif-Bold.ttf"
    if subprocess.call([os.path.join(show, "qel-forge"), "-q", "--font", serif, "--out", forged],
                       stdout=subprocess.DEVNULL) == 0:
        for name in sorted(os.listdir(os.path.join(forged, "textures"))):
            if name.startswith("txt_"):
                with open(os.path.join(forged, "textures", name), "rb") as f:
                    versions["textures/" + name] = f.read()
    return versions


def write_slowly(path, data):
    third = max(1, len(data) // 3)
    with open(path, "wb") as f:
        for k in range(3):
            f.write(data[k * third:(k + 1) * third] if k < 2 else data[2 * third:])
            f.flush()
            time.sleep(0.3)


def write_renamed(path, data):
    tmp = path + ".soak-new"
    with open(tmp, "wb") as f:
        f.write(data)
    os.rename(tmp, path)


class Author:
    """Rewrites the show's files; a bad version is mended by the next call."""

    def __init__(self, root, versions, rng):
        self.root, self.versions, self.rng = root, versions, rng
        self.files = []
        for folder in ("data", "textures"):
            for name in sorted(os.listdir(os.path.join(root, folder))):
                self.files.append(folder + "/" + name)
        self.good = {}
        for rel in self.files:
            with open(os.path.join(root, rel), "rb") as f:
                self.good[rel] = f.read()
        self.broken = None
        self.writes = 0

    def step(self):
        self.writes += 1
        if self.broken:
            rel, self.broken = self.broken, None
            write_renamed(os.path.join(self.root, rel), self.good[rel])
            return "mended " + rel
        rel = self.rng.choice(self.files)
        path = os.path.join(self.root, rel)
        kind = self.rng.choice(["other", "truncated", "slow", "renamed"])
        if kind == "other" and rel in self.versions:
            write_renamed(path, self.versions[rel])
            self.broken = rel  # the original comes back next time
        elif kind == "truncated":
            with open(path, "wb") as f:
                f.write(self.good[rel][:len(self.good[rel]) // 2])
            self.broken = rel
        elif kind == "slow":
            write_slowly(path, self.good[rel])
        else:
            write_renamed(path, self.good[rel])
        return kind + " " + rel


def window_size(env, pid):
    """The size of the show's visible window, as the X server has it, or None."""
    try:
        ids = subprocess.check_output(["xdotool", "search", "--onlyvisible", "--pid", str(pid)], env=env,
                                      stderr=subprocess.DEVNULL, timeout=30).split()
        if ids:
            out = subprocess.check_output(["xdotool", "getwindowgeometry", "--shell", ids[0]], env=env,
                                          stderr=subprocess.DEVNULL, timeout=30).decode()
            geometry = dict(l.split("=", 1) for l in out.split() if "=" in l)
            return int(geometry["WIDTH"]), int(geometry["HEIGHT"])
    except (OSError, subprocess.SubprocessError, KeyError, ValueError):
        pass
    return None


def wait_for_log(path, offset, text, timeout_s):
    """True once the log has a line containing text after offset."""
    deadline = time.monotonic() + timeout_s
    while time.monotonic() < deadline:
        with open(path, "rb") as f:
            f.seek(offset)
            if text.encode() in f.read():
                return True
        time.sleep(0.1)
    return False


def checkpoint(qel, env, author, log_path, size, xdo):
    """Brings the show to rest (every file its good version, in its window)
    and returns the lowest resident memory over a quiet spell, or None."""
    offset = os.path.getsize(log_path)
    if author.broken:
        rel = author.broken
        author.step()
        wait_for_log(log_path, offset, "reloaded " + rel, 20)
    deadline = time.monotonic() + 20
    while window_size(env, qel.pid) not in (size, None) and time.monotonic() < deadline:
        xdo("key", "F11")
        give_up = time.monotonic() + 5
        while window_size(env, qel.pid) != size and time.monotonic() < give_up:
            time.sleep(0.1)
    lowest = None
    quiet_end = time.monotonic() + CHECKPOINT_QUIET_S
    while time.monotonic() < quiet_end:
        rss = rss_kb(qel.pid)
        if rss is not None:
            lowest = rss if lowest is None else min(lowest, rss)
        time.sleep(0.25)
    return lowest


def slope_kb_per_s(samples):
    n = len(samples)
    if n < 3:
        return 0.0
    mt = sum(t for t, _ in samples) / n
    mr = sum(r for _, r in samples) / n
    var = sum((t - mt) ** 2 for t, _ in samples)
    return sum((t - mt) * (r - mr) for t, r in samples) / var if var else 0.0


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("--build", default="build")
    ap.add_argument("--minutes", type=float, default=120)
    ap.add_argument("--size", default="800x600", help="the window's size, WxH")
    ap.add_argument("--seed", type=int, default=1)
    ap.add_argument("--max-growth-mb", type=float, default=2.0)
    ap.add_argument("--keep", help="folder to keep the show's log and the memory samples in")
    a = ap.parse_args()
    rng = random.Random(a.seed)
    work = tempfile.mkdtemp(prefix="qel-soak-")
    root = os.path.join(work, "show")
    shutil.copytree(os.path.join(a.build, "show"), root, symlinks=True)
    versions = other_versions(root, work)
    w, h = (int(v) for v in a.size.split("x"))
    xvfb, display = start_xvfb("%dx%d" % (max(w, 1024), max(h, 768)))
    env = dict(os.environ, DISPLAY=display, SDL_VIDEODRIVER="x11", ALSOFT_DRIVERS="null")
    log = open(os.path.join(work, "qel.log"), "w")
    qel = subprocess.Popen([os.path.join(root, "qel"), "--loop", "--controls", "--watch", "--size", a.size],
                           env=env, stdout=log, stderr=subprocess.STDOUT)
    author = Author(root, versions, rng)
    xdo = lambda *args: subprocess.call(["xdotool"] + list(args), env=env, stdout=subprocess.DEVNULL,
                                        stderr=subprocess.DEVNULL, timeout=30)
    start = time.monotonic()
    end = start + a.minutes * 60
    samples, checkpoints, keys, frozen, paused = [], [], 0, 0, False
    next_write, next_look, failure = start + 20, start + 15, None
    next_checkpoint = start + WARM_UP_S
    shot_a, shot_b = os.path.join(work, "a.rgb"), os.path.join(work, "b.rgb")
    while time.monotonic() < end and failure is None:
        if qel.poll() is not None:
            failure = "the show ended by itself with %s" % qel.returncode
            break
        now = time.monotonic()
        key = rng.choice(KEYS)
        xdo("key", key)
        keys += 1
        paused ^= key == "space"
        if now >= next_write:
            author.step()
            next_write = now + rng.uniform(10, 40)
        if now >= next_look:
            next_look = now + 30
            if paused:
                xdo("key", "space")
                paused = False
            if picture_is_frozen(display, shot_a, shot_b, lambda: xdo("key", "space")):
                frozen += 1
                failure = "a frozen picture at %.0f s" % (now - start)
        rss = rss_kb(qel.pid)
        if rss is not None and now - start >= WARM_UP_S:
            samples.append((now - start, rss))
        if now >= next_checkpoint:
            rest = checkpoint(qel, env, author, os.path.join(work, "qel.log"), (w, h), xdo)
            if rest is not None:
                checkpoints.append((time.monotonic() - start, rest))
            next_checkpoint = time.monotonic() + CHECKPOINT_EVERY_S
            next_write = max(next_write, time.monotonic() + 5)
        time.sleep(rng.uniform(0.3, 2.0))
    escape_s = None
    if failure is None:
        t0 = time.monotonic()
        xdo("key", "Escape")
        try:
            code = qel.wait(timeout=10)
            escape_s = time.monotonic() - t0
            if code != 0:
                failure = "Escape ended the show with %d" % code
            elif escape_s > ESCAPE_BOUND_S:
                failure = "Escape took %.2f s" % escape_s
        except subprocess.TimeoutExpired:
            failure = "the show did not end on Escape (hang)"
    if qel.poll() is None:
        qel.send_signal(signal.SIGKILL)
        qel.wait()
    xvfb.kill()
    log.close()
    def growth_mb(points):
        slope = slope_kb_per_s(points)
        span = points[-1][0] - points[0][0] if len(points) > 1 else 0.0
        return slope * span / 1024.0, slope * 3600 / 1024.0
    every, every_per_hour = growth_mb(samples)
    # A short run has too few checkpoints for a line: every sample counts.
    growth, per_hour = growth_mb(checkpoints) if len(checkpoints) >= 3 else (every, every_per_hour)
    first = samples[0][1] / 1024.0 if samples else 0.0
    peak = max(r for _, r in samples) / 1024.0 if samples else 0.0
    rest = "%.1f to %.1f MB" % (checkpoints[0][1] / 1024.0, checkpoints[-1][1] / 1024.0) if checkpoints else "-"
    if failure is None and growth >= a.max_growth_mb:
        failure = "memory grew %.2f MB" % growth
    print("soak: %.1f min, %d keys, %d writes, memory %.1f MB after warm-up, peak %.1f MB, %d checkpoints %s, "
          "growth %.2f MB (%.3f MB/h; every sample %.2f MB), escape %s, %s"
          % ((time.monotonic() - start) / 60, keys, author.writes, first, peak, len(checkpoints), rest, growth,
             per_hour, every, "%.2f s" % escape_s if escape_s else "-", failure or "ok"))
    if a.keep:
        os.makedirs(a.keep, exist_ok=True)
        shutil.copy(os.path.join(work, "qel.log"), a.keep)
        with open(os.path.join(a.keep, "memory.csv"), "w") as f:
            f.write("seconds,rss_kb\n" + "".join("%.1f,%d\n" % s for s in samples))
        with open(os.path.join(a.keep, "checkpoints.csv"), "w") as f:
            f.write("seconds,rss_kb\n" + "".join("%.1f,%d\n" % s for s in checkpoints))
    shutil.rmtree(work, ignore_errors=True)
    return 0 if failure is None else 1


if __name__ == "__main__":
    sys.exit(main())
