#!/usr/bin/env python3
"""The whole jobs a user waits for, against Pillow, in one run: each job is its own process, timed
(best of several runs) and measured for peak memory (its maximum resident set).

  python3 bench/end_to_end.py BUILD_DIR [--sizes 6000x4000,12000x8000] [--runs 3]

Prints, per size: ientool flatten (read the layered file, flatten, write a JPEG) and Pillow's job
(decode, draw 50 primitives, encode), the editor's Apply (flattened JPEG and layered file written
together) and its reopen (layered file read, the picture's camera data), and one JPEG decode; then
ientool flatten of other documents over the same photo (one text past the right edge that enlarges
the picture, a full-size grid with a stamp picture, 1000 annotations) into JPEG and PNG, against the
codec floor (djpeg | cjpeg of the photo) when libjpeg-turbo's tools are installed."""
import argparse
import os
import shutil
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))


def run(cmd):
    """Wall time in seconds and peak resident memory in MiB of one process; a process that prints
    "seconds=..." times its own part (the job without what comes before it)."""
    start = time.perf_counter()
    proc = subprocess.Popen(cmd, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                            env=dict(os.environ, QT_QPA_PLATFORM="offscreen"))
    out = proc.stdout.read().decode(errors="replace")
    _, status, usage = os.wait4(proc.pid, 0)
    elapsed = time.perf_counter() - start
    err = proc.stderr.read().decode(errors="replace")
    proc.stdout.close()
    proc.stderr.close()
    if os.waitstatus_to_exitcode(status) != 0:
        sys.exit("failed: %s\n%s" % (" ".join(cmd), err))
    for line in out.splitlines():
        if line.startswith("seconds="):
            elapsed = float(line.split("=", 1)[1])
    return elapsed, usage.ru_maxrss / 1024.0


def best(cmd, runs):
    results = [run(cmd) for _ in range(runs)]
    return min(r[0] for r in results), max(r[1] for r in results)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build")
    parser.add_argument("--sizes", default="6000x4000,12000x8000")
    parser.add_argument("--runs", type=int, default=3)
    a = parser.parse_args()
    job = os.path.join(a.build, "bench", "job_bench")
    ientool = os.path.join(a.build, "tools", "ientool")
    # Pillow of the system (the dependency script installs it), whatever python runs this script.
    python = "/usr/bin/python3" if os.path.exists("/usr/bin/python3") else sys.executable
    pillow = [python, os.path.join(HERE, "pillow_job.py")]
    flatten_times = {}
    for size in a.sizes.split(","):
        w, h = (int(v) for v in size.split("x"))
        with tempfile.TemporaryDirectory() as d:
            subprocess.run([job, "fixture", str(w), str(h), d], check=True,
                           env=dict(os.environ, QT_QPA_PLATFORM="offscreen"))
            photo, ien = os.path.join(d, "photo.jpg"), os.path.join(d, "photo.ien")
            decoded_rgba = w * h * 4 / 2 ** 20
            t_ours, m_ours = best([ientool, "flatten", ien, os.path.join(d, "out.jpg")], a.runs)
            t_pil, m_pil = best(pillow + [photo, os.path.join(d, "pil.jpg")], a.runs)
            t_apply, m_apply = best([job, "apply", d], a.runs)
            t_reopen, m_reopen = best([job, "reopen", d], a.runs)
            t_decode, _ = best([job, "decode", photo], a.runs)
            flatten_times[size] = t_ours
            mp = w * h / 1e6
            print("%s (%.0f MP, decoded RGBA %.0f MiB)" % (size, mp, decoded_rgba))
            print("  ientool flatten   %7.3f s  %6.0f MiB   Pillow job %7.3f s  %6.0f MiB   ratio %.2f x time, %.2f x memory"
                  % (t_ours, m_ours, t_pil, m_pil, t_ours / t_pil, m_ours / m_pil))
            print("  peak memory of flatten: %.2f x the decoded RGBA picture" % (m_ours / decoded_rgba))
            print("  editor Apply      %7.3f s  %6.0f MiB   = %.2f x Pillow's job (the save of the open document)"
                  % (t_apply, m_apply, t_apply / t_pil))
            print("  reopen            %7.3f s  %6.0f MiB   = %.2f x one JPEG decode (%.3f s)"
                  % (t_reopen, m_reopen, t_reopen / t_decode, t_decode))
            floor = None
            if shutil.which("djpeg") and shutil.which("cjpeg"):
                floor, _ = best(["sh", "-c", 'djpeg "$0" | cjpeg -quality 90 > "$1"', photo,
                                 os.path.join(d, "floor.jpg")], a.runs)
                print("  codec floor (djpeg | cjpeg) %.3f s" % floor)
            for kind in ("inside", "edge", "grid", "1000"):
                doc = os.path.join(d, kind + ".ien")
                subprocess.run([job, "document", photo, kind, doc], check=True,
                               env=dict(os.environ, QT_QPA_PLATFORM="offscreen"))
                for ext in ("jpg", "png"):
                    t, m = best([ientool, "flatten", doc, os.path.join(d, kind + "." + ext)], a.runs)
                    print("  flatten %-6s to %s %7.3f s  %6.0f MiB = %.2f x the decoded picture%s"
                          % (kind, ext.upper(), t, m, m / decoded_rgba,
                             ", %.2f x the codec floor" % (t / floor) if floor else ""))
    sizes = list(flatten_times)
    if len(sizes) == 2:
        print("flatten %s / %s: %.2f x" % (sizes[1], sizes[0], flatten_times[sizes[1]] / flatten_times[sizes[0]]))


if __name__ == "__main__":
    main()
