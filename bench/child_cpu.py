"""Runs COMMAND and prints the CPU time (user + system) it took, in
seconds, after its own output; exits with its status.

  child_cpu.py COMMAND [ARG...]
"""
import resource
import subprocess
import sys

status = subprocess.run(sys.argv[1:]).returncode
usage = resource.getrusage(resource.RUSAGE_CHILDREN)
print(f"{usage.ru_utime + usage.ru_stime:.6f}")
sys.exit(status)
