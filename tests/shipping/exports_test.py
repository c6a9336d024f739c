#!/usr/bin/env python3
"""The built plug-in binaries as the dynamic loader sees them inside a host's
process: each format's shared object exports its entry points and nothing
else, binds nothing process-wide (no GNU-unique symbol, no NODELETE flag, both
of which keep an object loaded after the host closes it), and no binary
carries JUCE's plug-in hosting."""

import argparse
import os
import re
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "hosts"))
from hosttest import Checks  # noqa: E402

# What hosts look up in each format's binary.
EXPECTED_EXPORTS = {
    "VST3": {"GetPluginFactory", "ModuleEntry", "ModuleExit"},
    "LV2": {"lv2_descriptor", "lv2ui_descriptor"},
}

# Classes of JUCE's plug-in hosting, as they appear in a symbol table.
HOSTING_CLASSES = re.compile(r"juce::(VST3PluginFormat|VST3PluginInstance|VST3ModuleHandle|PatchedVST3HostContext)\b")


def run(*command):
    return subprocess.run(command, capture_output=True, text=True, check=True).stdout


def defined_dynamic_symbols(binary):
    names = set()
    for line in run("nm", "-D", "--defined-only", binary).splitlines():
        fields = line.split()
        if fields:
            names.add(fields[-1].split("@")[0])
    return names


def unique_symbols(binary):
    """Symbols with the GNU-unique binding, in the dynamic and the full table."""
    return sorted({line.split()[-1] for line in run("readelf", "-W", "--syms", binary).splitlines()
                   if " UNIQUE " in line})


def dynamic_flags(binary):
    return [line for line in run("readelf", "-W", "-d", binary).splitlines() if "FLAGS" in line]


def hosting_symbols(binary):
    """None when the binary is stripped (nothing to tell), else the hosting
    classes' symbols."""
    if ".symtab" not in run("readelf", "-W", "-S", binary):
        return None
    return sorted({m.group(0) for m in HOSTING_CLASSES.finditer(run("nm", "-C", binary))})


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--vst3", required=True, help="the VST3 bundle's shared object")
    parser.add_argument("--lv2", required=True, help="the LV2 bundle's shared object")
    parser.add_argument("--standalone", help="the Standalone program")
    args = parser.parse_args()

    checks = Checks("exports")
    binaries = {"VST3": args.vst3, "LV2": args.lv2}
    if args.standalone:
        binaries["Standalone"] = args.standalone

    for kind, binary in binaries.items():
        if not checks.check(f"{kind}: the binary exists", os.path.isfile(binary), binary):
            continue

        if kind in EXPECTED_EXPORTS:
            exported = defined_dynamic_symbols(binary)
            expected = EXPECTED_EXPORTS[kind]
            checks.check(f"{kind}: exports exactly its entry points", exported == expected,
                         f"missing {sorted(expected - exported)}, "
                         f"{len(exported - expected)} more: {sorted(exported - expected)[:20]}")
            flags = dynamic_flags(binary)
            checks.check(f"{kind}: may be unloaded (no NODELETE flag)",
                         not any("NODELETE" in line for line in flags), flags)

        unique = unique_symbols(binary)
        checks.check(f"{kind}: no GNU-unique symbol", not unique, f"{len(unique)}: {unique[:10]}")

        hosting = hosting_symbols(binary)
        if hosting is None:
            checks.note(f"{kind}: stripped, no symbol table to look for hosting code in")
        else:
            checks.check(f"{kind}: carries no plug-in hosting", not hosting, hosting[:10])

    return checks.finish()


if __name__ == "__main__":
    sys.exit(main())
