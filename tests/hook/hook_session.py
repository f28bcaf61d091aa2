"""Runs a frontend's hook calls in turn inside vboard, as the frontend would,
and records what each left behind.

  hook_session.py TRACE STEPS.json RESULTS.json

Each step is {"argv": [...], "wait_spi": N or null}: the hook file is run
with exactly those arguments; then, where wait_spi is given, the session
waits until vboard's trace holds N more SPI transfers than when the call
returned (the scroll it started has got that far at least: the transfers
before the return, the end of an earlier scroll among them, do not count). Per step it records the status, the time the call took, the SPI
transfers in the trace when it returned and the programs of this test
still running then (found by the MARQUEE_TEST_TAG in their environment).
"""
import json
import os
import subprocess
import sys
import time

trace, steps_file, results_file = sys.argv[1:4]
tag = "MARQUEE_TEST_TAG=" + os.environ["MARQUEE_TEST_TAG"]
# Root keeps the hook's state in /run/marquee-hook: one of this session's
# own, whatever the machine's /run holds.
if os.geteuid() == 0:
    os.makedirs("/run/marquee-hook", exist_ok=True)
    subprocess.run(["mount", "-t", "tmpfs", "-o", "mode=0700", "marquee-hook", "/run/marquee-hook"], check=True)


def spi_count():
    try:
        with open(trace, encoding="utf-8", errors="replace") as f:
            return sum(1 for line in f if line.startswith("spi "))
    except FileNotFoundError:
        return 0


def running():
    """The programs started by this test's hooks that have not ended."""
    found = []
    for pid in os.listdir("/proc"):
        if not pid.isdigit() or int(pid) == os.getpid():
            continue
        try:
            with open(f"/proc/{pid}/environ", "rb") as f:
                if tag.encode() not in f.read().split(b"\0"):
                    continue
            with open(f"/proc/{pid}/stat", encoding="utf-8", errors="replace") as f:
                stat = f.read()
        except OSError:
            continue
        name = stat[stat.index("(") + 1:stat.rindex(")")]
        state = stat[stat.rindex(")") + 2]
        if state not in "ZXx" and name in ("ledscroll", "marqueeview"):
            found.append(name)
    return sorted(found)


results = []
for step in json.load(open(steps_file, encoding="utf-8")):
    before = spi_count()
    began = time.monotonic()
    done = subprocess.run(step["argv"], stdin=subprocess.DEVNULL, capture_output=True)
    took = time.monotonic() - began
    result = {"spi_before": before, "status": done.returncode, "ms": round(took * 1000, 1), "spi_at_return": spi_count(),
              "running": running(), "stderr": done.stderr.decode(errors="replace")}
    if step.get("wait_spi"):
        deadline = time.monotonic() + 120
        # Until the scroll has got so far, or has ended short of it.
        while spi_count() < result["spi_at_return"] + step["wait_spi"] and time.monotonic() < deadline and running():
            time.sleep(0.02)
        result["spi_reached"] = spi_count()
        result["running_after_wait"] = running()
    results.append(result)
json.dump(results, open(results_file, "w", encoding="utf-8"), indent=1)
