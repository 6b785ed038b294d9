#!/usr/bin/python3
"""A private SANE configuration folder for the eSCL simulator.

dll.conf names only the airscan backend; airscan.conf turns discovery off and
names the simulated scanner on 127.0.0.1. Point SANE_CONFIG_DIR at the folder
(without a trailing colon, so that SANE reads no other folder).

sane-airscan also reads the system's own airscan.conf after this one; the
settings here come first and win, and a device configured there shows up
beside the simulated one.

    tests/escl/escl_sane_config.py DIR PORT
"""

import os
import sys

DEVICE_NAME = "Brevalto eSCL Simulator"


def device(name=DEVICE_NAME):
    """The SANE name sane-airscan gives the first configured eSCL device."""
    return f"airscan:e0:{name}"


def write(folder, port, name=DEVICE_NAME, debug=False):
    os.makedirs(folder, mode=0o700, exist_ok=True)
    with open(os.path.join(folder, "dll.conf"), "w", encoding="utf-8") as out:
        out.write("airscan\n")
    with open(os.path.join(folder, "airscan.conf"), "w", encoding="utf-8") as out:
        out.write("[devices]\n")
        out.write(f'"{name}" = http://127.0.0.1:{port}/eSCL/, eSCL\n')
        out.write("\n[options]\n")
        out.write("discovery = disable\n")
        out.write("ws-discovery = off\n")
        out.write("model = network\n")
        out.write("\n[debug]\n")
        out.write(f"enable = {'true' if debug else 'false'}\n")


def main(argv):
    if len(argv) != 2 or not argv[1].isdigit():
        print("usage: escl_sane_config.py DIR PORT", file=sys.stderr)
        return 2
    write(argv[0], int(argv[1]))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
