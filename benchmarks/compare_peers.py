#!/usr/bin/python3
"""Times the resizeDim module and peer image libraries on the same workloads.

Runs `resizedim bench --json` and, on the same image sizes and in the same
run, zimg, OpenCV, libvips and Pillow, single-threaded and on all cores;
prints a table of median times with the ratio of ours to the fastest peer
and, when the machine_limits program is built next to resizedim, the
machine's compute and memory limits for each workload and ours against the
larger of them; and writes PNG plots of throughput against image size and
against thread count. Missing peers are installed from Debian's packages
when run as root (--no-install skips that; a peer that cannot be had is left
out).

How each peer runs (see benchmarks/README.md):
  zimg     C++ harness (peers/zimg_harness.cpp), planar image, one horizontal
           strip of the output per thread, output buffers allocated once.
  libvips  C++ harness (peers/vips_harness.cpp), reducev/reduceh (resize when
           enlarging), its own worker threads, output rendered to new memory.
  OpenCV   cv2.resize with INTER_CUBIC, its own threads (cv2.setNumThreads).
  Pillow   Image.resize with BICUBIC; on several threads one horizontal strip
           of the output per thread.
The peers use their own cubic filters: zimg, libvips and Pillow widen them
when shrinking (8 taps at 2:1), OpenCV does not (4 taps). The module uses the
workload's tap count. W4 (double) runs zimg and Pillow in single precision,
OpenCV and libvips in double.

Usage: /usr/bin/python3 benchmarks/compare_peers.py [--build DIR] [--quick]
"""

import argparse
import json
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)

# name, rows, cols, planes, dim, output length, taps, element type
WORKLOADS = [
    ("W1", 2160, 3840, 3, 1, 1080, 10, "uint8"),
    ("W2", 2160, 3840, 3, 2, 1920, 10, "uint8"),
    ("W3", 2160, 3840, 3, 1, 4320, 6, "uint8"),
    ("W4", 2160, 3840, 3, 1, 1080, 10, "double"),
    ("W5", 8192, 8192, 3, 2, 4096, 10, "uint8"),
]

ELEMENT_BYTES = {"uint8": 1, "double": 8}

PEERS = ["zimg", "opencv", "vips", "pillow"]
PEER_TITLES = {"ours": "resizeDim", "zimg": "zimg", "opencv": "OpenCV", "vips": "libvips",
               "pillow": "Pillow"}

DEBIAN_PACKAGES = {
    "pillow": ["python3-pil", "python3-numpy"],
    "opencv": ["python3-opencv", "python3-numpy"],
    "zimg": ["libzimg-dev", "g++"],
    "vips": ["libvips-dev", "pkg-config", "g++"],
    "plots": ["python3-matplotlib"],
}


def log(message):
    print(message, file=sys.stderr, flush=True)


# ---------------------------------------------------------------- installing

def have_module(name):
    try:
        __import__(name)
        return True
    except ImportError:
        return False


def have_header(header, libs):
    source = "#include <%s>\nint main() { return 0; }\n" % header
    with tempfile.TemporaryDirectory() as tmp:
        path = os.path.join(tmp, "probe.cpp")
        with open(path, "w") as f:
            f.write(source)
        result = subprocess.run(["g++", path, "-o", os.path.join(tmp, "probe")] + libs,
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        return result.returncode == 0


def vips_flags():
    result = subprocess.run(["pkg-config", "--cflags", "--libs", "vips"], capture_output=True,
                            text=True)
    return result.stdout.split() if result.returncode == 0 else None


def present(what):
    if what == "pillow":
        return have_module("PIL") and have_module("numpy")
    if what == "opencv":
        return have_module("cv2") and have_module("numpy")
    if what == "plots":
        return have_module("matplotlib")
    if shutil.which("g++") is None:
        return False
    if what == "zimg":
        return have_header("zimg.h", ["-lzimg"])
    if what == "vips":
        return shutil.which("pkg-config") is not None and vips_flags() is not None
    return False


def ensure(wanted, install):
    """Returns the subset of wanted that is present, installing the rest."""
    missing = [w for w in wanted if not present(w)]
    if missing and install:
        if hasattr(os, "geteuid") and os.geteuid() == 0 and shutil.which("apt-get"):
            packages = sorted({p for w in missing for p in DEBIAN_PACKAGES[w]})
            log("installing from Debian: " + " ".join(packages))
            env = dict(os.environ, DEBIAN_FRONTEND="noninteractive")
            subprocess.run(["apt-get", "update", "-qq"], env=env, stdout=subprocess.DEVNULL)
            subprocess.run(["apt-get", "install", "-y", "-qq"] + packages, env=env,
                           stdout=subprocess.DEVNULL)
            import importlib
            importlib.invalidate_caches()
        else:
            log("not root (or no apt-get): not installing " + ", ".join(missing))
    available = [w for w in wanted if present(w)]
    for w in wanted:
        if w not in available:
            log("left out (not available): " + w)
    return available


def build_harness(name, work_dir):
    source = os.path.join(HERE, "peers", name + "_harness.cpp")
    binary = os.path.join(work_dir, name + "_harness")
    if os.path.exists(binary) and os.path.getmtime(binary) >= os.path.getmtime(source):
        return binary
    flags = ["-lzimg", "-pthread"] if name == "zimg" else vips_flags()
    command = ["g++", "-O2", "-std=c++17", source, "-o", binary] + flags
    log("building " + binary)
    subprocess.run(command, check=True)
    return binary


# ------------------------------------------------------------------- timing

def median(values):
    return statistics.median(values)


def peer_shape(rows, cols, dim, out):
    """(height, width, out_height, out_width) of a workload for the peers."""
    if dim == 1:
        return rows, cols, out, cols
    return rows, cols, rows, out


class Runner:
    def __init__(self, args, peers):
        self.args = args
        self.peers = peers
        self.images = {}
        self.harness = {}
        for p in ("zimg", "vips"):
            if p in peers:
                self.harness[p] = build_harness(p, args.work)

    # The module, through resizedim bench. Returns {"kernel": ms, "call": ms}.
    def ours(self, rows, cols, planes, dim, out, taps, etype, threads):
        command = [self.args.resizedim, "bench", "--json", "--rows", str(rows), "--cols", str(cols),
                   "--planes", str(planes), "--dim", str(dim), "--out", str(out), "--taps",
                   str(taps), "--type", etype, "--threads", str(threads), "--runs",
                   str(self.args.runs), "--warmup", str(self.args.warmup), "--warmup-ms",
                   str(self.args.warmup_ms)]
        if self.args.module:
            command += ["--module", self.args.module]
        result = subprocess.run(command, capture_output=True, text=True)
        if result.returncode != 0:
            raise RuntimeError("resizedim bench failed: " + result.stderr.strip())
        report = json.loads(result.stdout)
        return {"kernel": report["kernel_alone"]["median_ms"],
                "call": report["whole_call"]["median_ms"]}

    def harness_run(self, peer, rows, cols, planes, dim, out, etype, threads):
        height, width, out_height, out_width = peer_shape(rows, cols, dim, out)
        command = [self.harness[peer], "--width", str(width), "--height", str(height),
                   "--out-width", str(out_width), "--out-height", str(out_height),
                   "--threads", str(threads), "--runs", str(self.args.runs), "--warmup",
                   str(self.args.warmup), "--warmup-ms", str(self.args.warmup_ms)]
        if peer == "zimg":
            command += ["--planes", str(planes), "--type", "u8" if etype == "uint8" else "f32"]
        else:
            command += ["--bands", str(planes), "--type", "u8" if etype == "uint8" else "f64"]
        result = subprocess.run(command, capture_output=True, text=True)
        if result.returncode != 0:
            raise RuntimeError(peer + " harness failed: " + result.stderr.strip())
        return json.loads(result.stdout)["median_ms"]

    def image(self, rows, cols, planes, etype):
        import numpy as np
        key = (rows, cols, planes, etype)
        if key not in self.images:
            self.images.clear()
            generator = np.random.default_rng(1)
            data = generator.integers(0, 256, size=(rows, cols, planes), dtype=np.uint8)
            self.images[key] = data if etype == "uint8" else data.astype(np.float64)
        return self.images[key]

    def timed(self, function):
        untimed, spent = 0, 0.0
        while untimed < self.args.warmup or spent < self.args.warmup_ms:
            start = time.perf_counter()
            function()
            spent += (time.perf_counter() - start) * 1e3
            untimed += 1
        times = []
        for _ in range(self.args.runs):
            start = time.perf_counter()
            function()
            times.append((time.perf_counter() - start) * 1e3)
        return median(times)

    def opencv(self, rows, cols, planes, dim, out, etype, threads):
        import cv2
        cv2.setNumThreads(threads)
        image = self.image(rows, cols, planes, etype)
        _, _, out_height, out_width = peer_shape(rows, cols, dim, out)
        return self.timed(lambda: cv2.resize(image, (out_width, out_height),
                                             interpolation=cv2.INTER_CUBIC))

    def pillow(self, rows, cols, planes, dim, out, etype, threads):
        from concurrent.futures import ThreadPoolExecutor
        from PIL import Image
        data = self.image(rows, cols, planes, etype)
        height, width, out_height, out_width = peer_shape(rows, cols, dim, out)
        if etype == "uint8" and planes == 3:
            images = [Image.fromarray(data, "RGB")]
        else:  # one single-precision image per plane
            images = [Image.fromarray(data[:, :, p].astype("float32"), "F") for p in range(planes)]
        bands = [(out_height * i // threads, out_height * (i + 1) // threads) for i in range(threads)]
        bands = [b for b in bands if b[1] > b[0]]
        if dim == 1:
            # A horizontal strip of the output from the source rows it covers;
            # the filter still reads the real neighbouring rows.
            scale = height / out_height
            jobs = [(im.resize, ((out_width, b - a), Image.BICUBIC, (0, a * scale, width, b * scale)))
                    for im in images for a, b in bands]
        else:
            jobs = [(im.crop((0, a, width, b)).resize, ((out_width, b - a), Image.BICUBIC))
                    for im in images for a, b in bands]
        if threads == 1:
            return self.timed(lambda: [f(*a) for f, a in jobs])
        with ThreadPoolExecutor(threads) as pool:
            return self.timed(lambda: [r.result() for r in [pool.submit(f, *a) for f, a in jobs]])

    def peer(self, peer, rows, cols, planes, dim, out, etype, threads):
        if peer in ("zimg", "vips"):
            return self.harness_run(peer, rows, cols, planes, dim, out, etype, threads)
        return getattr(self, peer)(rows, cols, planes, dim, out, etype, threads)

    def all_tools(self, rows, cols, planes, dim, out, taps, etype, threads):
        """Median ms of every tool on one workload; ours as kernel and call."""
        row = {"ours": self.ours(rows, cols, planes, dim, out, taps, etype, threads)}
        for p in self.peers:
            try:
                row[p] = self.peer(p, rows, cols, planes, dim, out, etype, threads)
            except Exception as error:  # a peer that fails is reported, not fatal
                log("%s failed: %s" % (p, error))
        return row


def combine(rows):
    """Per tool, the median over rounds of each round's median."""
    combined = {"ours": {key: median([r["ours"][key] for r in rows]) for key in ("kernel", "call")}}
    for tool in {t for r in rows for t in r if t != "ours"}:
        combined[tool] = median([r[tool] for r in rows if tool in r])
    return combined


# ------------------------------------------------------------ machine limits

def find_machine_limits(resizedim, build):
    for candidate in (os.path.join(os.path.dirname(resizedim), "machine_limits"),
                      os.path.join(build, "bin", "machine_limits")):
        if os.access(candidate, os.X_OK):
            return candidate
    return None


def machine_limits(program, cores):
    """{threads: {"pairs_per_s", "bytes_per_s"}} on 1 and on cores threads, with
    the program's whole report under "report"; None when it fails."""
    try:
        result = subprocess.run([program, "--json", "--threads", str(cores)], capture_output=True,
                                text=True)
    except OSError as error:
        log("machine_limits failed: %s" % error)
        return None
    if result.returncode != 0:
        log("machine_limits failed: " + result.stderr.strip())
        return None
    report = json.loads(result.stdout)
    by_threads = {e["threads"]: {"pairs_per_s": e["compute"]["pairs_per_s"],
                                 "bytes_per_s": e["memory"]["bytes_per_s"]}
                  for e in report["by_threads"]}
    return {"report": report, "by_threads": by_threads}


def workload_limits(workload, threads, limits):
    """Compute and memory limit in ms of a workload on a thread count, the
    larger of them ("bound"), or None without the machine's limits."""
    if limits is None or threads not in limits["by_threads"]:
        return None
    _, rows, cols, planes, dim, out, taps, etype = workload
    machine = limits["by_threads"][threads]
    outputs = (out * cols if dim == 1 else rows * out) * planes
    size = ELEMENT_BYTES[etype]
    compute_ms = outputs * taps / machine["pairs_per_s"] * 1e3
    memory_ms = (rows * cols * planes + outputs) * size / machine["bytes_per_s"] * 1e3
    bound = "compute" if compute_ms >= memory_ms else "memory"
    return {"compute_ms": compute_ms, "memory_ms": memory_ms, "bound": bound,
            "limit_ms": max(compute_ms, memory_ms)}


def combine_limits(rounds):
    """The median over rounds of each rate, with every round's report; None
    without a round."""
    if not rounds:
        return None
    counts = set.intersection(*(set(r["by_threads"]) for r in rounds))
    by_threads = {t: {key: median([r["by_threads"][t][key] for r in rounds])
                      for key in ("pairs_per_s", "bytes_per_s")} for t in counts}
    return {"report": rounds[0]["report"], "reports": [r["report"] for r in rounds],
            "by_threads": by_threads}


def describe_limits(limits):
    report = limits["report"]
    parts = ["%d thread%s %.1f Gpairs/s, %.1f GB/s"
             % (t, "" if t == 1 else "s", m["pairs_per_s"] / 1e9, m["bytes_per_s"] / 1e9)
             for t, m in sorted(limits["by_threads"].items())]
    return "machine limits (%s, %d doubles a vector; read %d + write %d bytes): %s" % (
        report["vector"], report["lanes"], report["read_bytes"], report["write_bytes"],
        "; ".join(parts))


# ------------------------------------------------------------------ reports

def fastest_peer(row, peers):
    times = [(row[p], p) for p in peers if p in row]
    return min(times) if times else (None, None)


def print_table(results, peers, with_limits):
    head = ["workload", "threads", "ours kernel", "ours call"] + [PEER_TITLES[p] for p in peers] + [
        "fastest peer", "ratio kernel", "ratio call"]
    if with_limits:
        head += ["compute limit", "memory limit", "ours / limit"]
    lines = ["| " + " | ".join(head) + " |", "|" + "|".join(["---"] * 2 + ["---:"] * (len(head) - 2)) + "|"]
    for r in results:
        row = r["times"]
        best, best_name = fastest_peer(row, peers)
        cells = [r["workload"], str(r["threads"]), "%.2f" % row["ours"]["kernel"],
                 "%.2f" % row["ours"]["call"]]
        cells += ["%.2f" % row[p] if p in row else "-" for p in peers]
        if best is None:
            cells += ["-", "-", "-"]
        else:
            cells += [PEER_TITLES[best_name], "%.2f" % (row["ours"]["kernel"] / best),
                      "%.2f" % (row["ours"]["call"] / best)]
        if with_limits:
            limit = r.get("limits")
            if limit is None:
                cells += ["-", "-", "-"]
            else:
                cells += ["%.2f" % limit["compute_ms"], "%.2f" % limit["memory_ms"],
                          "%.2f %s" % (row["ours"]["kernel"] / limit["limit_ms"], limit["bound"])]
        lines.append("| " + " | ".join(cells) + " |")
    print("\n".join(lines))


def plot(series_by_tool, x_values, xlabel, title, path, logx=True, subplot_titles=None):
    import matplotlib
    matplotlib.use("Agg")
    import matplotlib.pyplot as plt
    panels = len(series_by_tool)
    figure, axes = plt.subplots(1, panels, figsize=(6.4 * panels, 4.6), squeeze=False)
    for index, (panel, series) in enumerate(series_by_tool.items()):
        axis = axes[0][index]
        for tool, values in series.items():
            points = [(x, v) for x, v in zip(x_values, values) if v is not None]
            if not points:
                continue
            xs, ys = zip(*points)
            ours = tool.startswith("resizeDim")
            style = "-o" if ours else "--s"
            axis.plot(xs, ys, style, label=tool, linewidth=2 if ours else 1.2)
        if logx:
            axis.set_xscale("log", base=2)
        axis.set_yscale("log")
        axis.set_xticks(x_values)
        axis.set_xticklabels([str(x) for x in x_values])
        axis.set_xlabel(xlabel)
        axis.set_ylabel("source megapixels per second (median)")
        axis.set_title(subplot_titles[index] if subplot_titles else panel)
        axis.grid(True, which="both", alpha=0.3)
        axis.legend(fontsize=8)
    figure.suptitle(title, fontsize=10)
    figure.tight_layout()
    figure.savefig(path, dpi=110)
    plt.close(figure)
    log("wrote " + path)


def megapixels_per_second(rows, cols, ms):
    return rows * cols / 1e6 / (ms / 1e3) if ms else None


def tool_series(rows_list, results, peers):
    """{tool: [MP/s per result]} for ours (kernel alone) and each peer."""
    series = {"resizeDim (kernel alone)": [], "resizeDim (whole call)": []}
    for p in peers:
        series[PEER_TITLES[p]] = []
    for (rows, cols), row in zip(rows_list, results):
        series["resizeDim (kernel alone)"].append(megapixels_per_second(rows, cols, row["ours"]["kernel"]))
        series["resizeDim (whole call)"].append(megapixels_per_second(rows, cols, row["ours"]["call"]))
        for p in peers:
            series[PEER_TITLES[p]].append(megapixels_per_second(rows, cols, row.get(p)))
    return series


def cpu_description():
    name = ""
    try:
        with open("/proc/cpuinfo") as f:
            for line in f:
                if line.startswith("model name"):
                    name = line.split(":", 1)[1].strip()
                    break
        with open("/proc/cpuinfo") as f:
            flags = next((l.split(":", 1)[1].split() for l in f if l.startswith("flags")), [])
        vector = "AVX-512" if "avx512f" in flags else "AVX2" if "avx2" in flags else "no AVX2"
        return "%s, %s" % (name, vector)
    except OSError:
        return name


def thread_counts(cores, quick):
    counts = [1]
    while counts[-1] * 2 < cores:
        counts.append(counts[-1] * 2)
    if cores > 1:
        counts.append(cores)
    if quick and len(counts) > 3:
        counts = [1, counts[len(counts) // 2], cores]
    return counts


def find_resizedim(build):
    for candidate in (os.path.join(build, "bin", "resizedim"), os.path.join(build, "resizedim"),
                      os.path.join(build, "tools", "cli", "resizedim")):
        if os.access(candidate, os.X_OK):
            return candidate
    return None


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--build", default=os.path.join(ROOT, "build"),
                        help="build directory holding bin/resizedim (default: build)")
    parser.add_argument("--resizedim", help="path of the resizedim program")
    parser.add_argument("--module", help="module for resizedim bench --module")
    parser.add_argument("--threads", type=int, default=os.cpu_count(),
                        help="the all-cores thread count (default: every core)")
    parser.add_argument("--runs", type=int, help="timed runs per measurement (default 10, quick 3)")
    parser.add_argument("--warmup", type=int, help="untimed runs first (default 2, quick 1)")
    parser.add_argument("--warmup-ms", type=int, default=0,
                        help="untimed runs go on until they have taken this long, for every tool "
                             "(default 0): a steady state, in which repeated passes over the same "
                             "image find part of it in the caches")
    parser.add_argument("--rounds", type=int, default=1,
                        help="measure everything this many times, interleaved, and report "
                             "the median of the rounds (steadier on a busy machine)")
    parser.add_argument("--quick", action="store_true",
                        help="fewer runs, sizes and thread counts: a few minutes on 2 cores")
    parser.add_argument("--peers", default=",".join(PEERS), help="comma-separated subset of " + ",".join(PEERS))
    parser.add_argument("--workloads", default="W1,W2,W3,W4,W5", help="comma-separated subset")
    parser.add_argument("--no-install", action="store_true", help="do not install missing peers")
    parser.add_argument("--no-sweeps", action="store_true", help="only the workload table, no plots")
    parser.add_argument("--docs", default=os.path.join(ROOT, "docs"), help="where the plots go")
    parser.add_argument("--json-out", help="also write every measurement to this JSON file")
    parser.add_argument("--work", help="where the harnesses are built (default BUILD/peers)")
    parser.add_argument("--machine-limits",
                        help="path of the machine_limits program (default: next to resizedim)")
    args = parser.parse_args()
    args.runs = args.runs or (3 if args.quick else 10)
    args.warmup = args.warmup if args.warmup is not None else (1 if args.quick else 2)
    args.work = args.work or os.path.join(args.build, "peers")
    os.makedirs(args.work, exist_ok=True)
    args.resizedim = args.resizedim or find_resizedim(args.build)
    if not args.resizedim:
        sys.exit("compare_peers: no resizedim in %s; build it or pass --resizedim" % args.build)

    wanted = [p.strip() for p in args.peers.split(",") if p.strip()]
    for p in wanted:
        if p not in PEERS:
            sys.exit("compare_peers: unknown peer " + p)
    extras = [] if args.no_sweeps else ["plots"]
    available = ensure(wanted + extras, not args.no_install)
    peers = [p for p in wanted if p in available]
    plots = "plots" in available
    runner = Runner(args, peers)

    cores = max(1, args.threads)
    started = time.time()
    load = os.getloadavg()[0]
    log("cpu: %s; %d threads for all cores; %d runs after %d warm-up"
        % (cpu_description(), cores, args.runs, args.warmup)
        + (" (at least %d ms of them)" % args.warmup_ms if args.warmup_ms else ""))

    limits_program = args.machine_limits or find_machine_limits(args.resizedim, args.build)
    if not limits_program:
        log("no machine_limits next to " + args.resizedim + ": no limit columns")

    chosen = [w for w in WORKLOADS if w[0] in args.workloads.split(",")]
    rounds = {}
    limit_rounds = []
    for round_index in range(args.rounds):
        # The limits are measured every round, like the workloads: on a shared
        # machine they moved by 1.7 times within minutes.
        if limits_program:
            log("round %d: the machine's limits with %s" % (round_index + 1, limits_program))
            measured = machine_limits(limits_program, cores)
            if measured is not None:
                limit_rounds.append(measured)
        for threads in sorted({1, cores}):
            for name, rows, cols, planes, dim, out, taps, etype in chosen:
                log("round %d: %s on %d thread(s)" % (round_index + 1, name, threads))
                row = runner.all_tools(rows, cols, planes, dim, out, taps, etype, threads)
                rounds.setdefault((threads, name), []).append(row)
    limits = combine_limits(limit_rounds)
    by_name = {w[0]: w for w in WORKLOADS}
    results = [{"workload": name, "threads": threads, "times": combine(rows),
                "limits": workload_limits(by_name[name], threads, limits)}
               for (threads, name), rows in sorted(rounds.items())]

    sweeps = {}
    if not args.no_sweeps:
        sizes = [256, 512, 1024, 2048] if args.quick else [256, 512, 1024, 2048, 4096, 8192, 16384]
        counts = thread_counts(cores, args.quick)
        size_rounds, thread_rounds = {}, {}
        for round_index in range(args.rounds):
            for dim in (1, 2):
                for n in sizes:
                    log("round %d: size %d, dim %d, %d threads" % (round_index + 1, n, dim, cores))
                    size_rounds.setdefault((dim, n), []).append(
                        runner.all_tools(n, n, 3, dim, n // 2, 10, "uint8", cores))
            for name in ("W1", "W2"):
                w = next(w for w in WORKLOADS if w[0] == name)
                for t in counts:
                    log("round %d: %s on %d thread(s)" % (round_index + 1, name, t))
                    thread_rounds.setdefault((name, t), []).append(
                        runner.all_tools(w[1], w[2], w[3], w[4], w[5], w[6], w[7], t))
        size_rows = {dim: [combine(size_rounds[(dim, n)]) for n in sizes] for dim in (1, 2)}
        thread_rows = {name: [combine(thread_rounds[(name, t)]) for t in counts]
                       for name in ("W1", "W2")}
        sweeps = {"sizes": sizes, "size_rows": size_rows, "thread_counts": counts,
                  "thread_rows": thread_rows}

    elapsed = time.time() - started
    print("CPU: %s; all cores = %d threads; medians of %d runs%s%s; times in ms; "
          "ratio = ours / fastest peer"
          % (cpu_description(), cores, args.runs,
             " after at least %d ms of untimed ones" % args.warmup_ms if args.warmup_ms else "",
             " (median of %d rounds)" % args.rounds if args.rounds > 1 else ""))
    print()
    print_table(results, peers, limits is not None)
    print()
    print("ours kernel: output block reused, pages present; ours call: new output memory every call.")
    if limits is not None:
        print(describe_limits(limits) + ".")
        print("compute limit: output samples x taps at the machine's multiply-add pairs per second; "
              "memory limit: input + output bytes at its read-once, write-once bandwidth; "
              "ours / limit: ours kernel over the larger of the two.")
    else:
        print("no machine limits: machine_limits %s, so the limit columns are left out."
              % ("failed" if limits_program else "was not found next to resizedim"))
    print("load average %.1f at start, %.1f at end; %.0f s in all" % (load, os.getloadavg()[0], elapsed))

    if sweeps and plots:
        os.makedirs(args.docs, exist_ok=True)
        sizes = sweeps["sizes"]
        plot({"dim 1": tool_series([(n, n) for n in sizes], sweeps["size_rows"][1], peers),
              "dim 2": tool_series([(n, n) for n in sizes], sweeps["size_rows"][2], peers)},
             sizes, "image size N (N x N x 3 uint8, halved, 10 taps)",
             "Throughput against image size, %d threads; %s" % (cores, cpu_description()),
             os.path.join(args.docs, "bench_size.png"),
             subplot_titles=["dim 1 (height halved)", "dim 2 (width halved)"])
        counts = sweeps["thread_counts"]
        plot({name: tool_series([(2160, 3840)] * len(counts), sweeps["thread_rows"][name], peers)
              for name in ("W1", "W2")},
             counts, "threads", "Throughput against threads; %s" % cpu_description(),
             os.path.join(args.docs, "bench_threads.png"), logx=False,
             subplot_titles=["W1: 3840x2160x3 uint8, height 2160 -> 1080",
                             "W2: 3840x2160x3 uint8, width 3840 -> 1920"])

    if args.json_out:
        with open(args.json_out, "w") as f:
            json.dump({"cpu": cpu_description(), "threads": cores, "runs": args.runs,
                       "rounds": args.rounds,
                       "peers": peers,
                       "machine_limits": limits["reports"] if limits is not None else None,
                       "workloads": results, "sweeps": sweeps}, f, indent=1)
        log("wrote " + args.json_out)


if __name__ == "__main__":
    main()
