"""Runs COMMAND and prints the CPU time it took, in seconds, after its own
output: user + system, then user alone; exits with its status.

  child_cpu.py COMMAND [ARG...]
"""
import resource
import subprocess
import sys

status = subprocess.run(sys.argv[1:]).returncode
usage = resource.getrusage(resource.RUSAGE_CHILDREN)
print(f"{usage.ru_utime + usage.ru_stime:.6f} {usage.ru_utime:.6f}")
sys.exit(status)
