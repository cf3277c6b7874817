"""Runs the journey once and prints its screenshots: run_journey.py [SCREENSHOT_FOLDER]
The journey's folder (outputs of every process, the program's files) is removed after a success
and kept, with its path printed, after a failure."""

import os
import sys

import journey
import programs

shots = os.path.abspath(sys.argv[1]) if len(sys.argv) > 1 else None
root = programs.new_root()
try:
    done = journey.Journey(root, shots).run()
except BaseException:
    print(f"journey: failed; its processes' output and files are in {root}", file=sys.stderr)
    raise
programs.remove_root(root)
for path in done.screenshots:
    print(path)
