#!/usr/bin/env python3
"""The Debian package as CPack makes it from this build (what
scripts/package.sh makes from the Release build): the bundles and the
program in Debian's plug-in folders and nowhere else, owned by root with
Debian's permissions, stripped, the VST3 still exporting its entry points;
the project's version; runtime dependencies read off the binaries (no
development package among them); the licences and a changelog of that
version. Nothing is installed."""

import argparse
import gzip
import os
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "hosts"))
from hosttest import Checks  # noqa: E402

NAME = "Vennex Ableton Link"
PACKAGE = "vennex-ableton-link"
VST3_SO = f"usr/lib/vst3/{NAME}.vst3/Contents/x86_64-linux/{NAME}.so"
LV2_SO = f"usr/lib/lv2/{NAME}.lv2/lib{NAME}.so"
PROGRAM = f"usr/bin/{PACKAGE}"

# Every file the package must hold, with its mode.
EXPECTED_FILES = [
    (VST3_SO, 0o644),
    (LV2_SO, 0o644),
    (f"usr/lib/lv2/{NAME}.lv2/manifest.ttl", 0o644),
    (f"usr/lib/lv2/{NAME}.lv2/dsp.ttl", 0o644),
    (PROGRAM, 0o755),
    (f"usr/share/doc/{PACKAGE}/copyright", 0o644),
    (f"usr/share/doc/{PACKAGE}/changelog.gz", 0o644),
    (f"usr/share/man/man1/{PACKAGE}.1.gz", 0o644),
]
ALLOWED_TOPS = (f"usr/lib/vst3/{NAME}.vst3", f"usr/lib/lv2/{NAME}.lv2", PROGRAM,
                f"usr/share/doc/{PACKAGE}", f"usr/share/man/man1/{PACKAGE}.1.gz")


def run(*command):
    return subprocess.run(list(command), capture_output=True, text=True)


def contents(deb):
    """{path: (kind, mode, owner)} from the package's data archive."""
    listing = run("dpkg-deb", "--contents", deb).stdout
    found = {}
    for line in listing.splitlines():
        perms, owner, _size, _date, _time, path = line.split(None, 5)
        path = path.split(" -> ")[0].removeprefix("./").rstrip("/")
        if path:
            mode = sum(0o400 >> i for i, c in enumerate(perms[1:10]) if c != "-")
            found[path] = (perms[0], mode, owner)
    return found


def is_stripped(binary):
    sections = run("readelf", "-W", "-S", binary).stdout
    return ".symtab" not in sections and ".debug_info" not in sections


def exported(binary):
    out = run("nm", "-D", "--defined-only", binary).stdout
    return {line.split()[-1] for line in out.splitlines() if line.strip()}


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", required=True, help="the CMake build folder (its CPackConfig.cmake)")
    parser.add_argument("--version", required=True, help="the project's version")
    args = parser.parse_args()
    checks = Checks("package")

    with tempfile.TemporaryDirectory(prefix="vnx-package-") as work:
        made = subprocess.run(["cpack", "-G", "DEB", "--config", os.path.join(args.build, "CPackConfig.cmake"),
                               "-B", work, "-D", "CPACK_DEBIAN_COMPRESSION_TYPE=gzip"],
                              capture_output=True, text=True, cwd=args.build)
        debs = [os.path.join(work, f) for f in os.listdir(work) if f.endswith(".deb")]
        if not checks.check("CPack makes one .deb", made.returncode == 0 and len(debs) == 1,
                            made.stdout + made.stderr):
            return checks.finish()
        deb = debs[0]

        field = {f: run("dpkg-deb", "--field", deb, f).stdout.strip()
                 for f in ("Package", "Version", "Architecture", "Section", "Maintainer", "Depends", "Description")}
        checks.equal("the package's name", field["Package"], PACKAGE)
        checks.equal("the package's version is the project's", field["Version"], args.version)
        checks.equal("the package's section", field["Section"], "sound")
        checks.equal("the package is for this machine's architecture", field["Architecture"],
                     run("dpkg", "--print-architecture").stdout.strip())
        checks.check("the package names its maintainer", "<" in field["Maintainer"], field["Maintainer"])
        checks.check("the description has a summary and a text",
                     "\n" in field["Description"] and len(field["Description"].splitlines()[0]) < 80,
                     field["Description"])

        depends = [d.strip().split()[0] for d in field["Depends"].split(",") if d.strip()]
        # Libraries that only dpkg-shlibdeps reading the link records would
        # find, and ones that only the names JUCE opens at run time give.
        for library in ("libc6", "libstdc++6", "libasound2", "libfreetype6", "libx11-6", "libxext6"):
            checks.check(f"the dependencies read off the binaries name {library}", library in depends,
                         field["Depends"])
        checks.check("no development package among the dependencies",
                     not any(d.endswith("-dev") for d in depends), field["Depends"])

        files = contents(deb)
        for path, mode in EXPECTED_FILES:
            kind_mode_owner = files.get(path)
            checks.equal(f"{path}: in the package, with mode {oct(mode)}",
                         kind_mode_owner and kind_mode_owner[:2], ("-", mode))
        strays = sorted(p for p, (kind, _, _) in files.items()
                        if kind != "d" and not p.startswith(ALLOWED_TOPS))
        checks.equal("no file outside the plug-in's own folders", strays, [])
        checks.equal("every entry belongs to root", {owner for _, _, owner in files.values()}, {"root/root"})
        checks.equal("every folder is 755",
                     sorted(p for p, (kind, mode, _) in files.items() if kind == "d" and mode != 0o755), [])

        tree = os.path.join(work, "tree")
        subprocess.run(["dpkg-deb", "--extract", deb, tree], check=True)
        binaries = [os.path.join(tree, p) for p in (VST3_SO, LV2_SO, PROGRAM)]
        checks.equal("every binary is stripped",
                     [b for b in binaries if os.path.exists(b) and not is_stripped(b)], [])
        checks.check("the stripped VST3 exports its entry points",
                     {"GetPluginFactory", "ModuleEntry", "ModuleExit"} <= exported(binaries[0]),
                     sorted(exported(binaries[0])))

        changelog_path = os.path.join(tree, "usr", "share", "doc", PACKAGE, "changelog.gz")
        if os.path.exists(changelog_path):
            with gzip.open(changelog_path, "rt") as f:
                first = f.readline()
            checks.check("the changelog's latest entry is this version", first.startswith(f"{PACKAGE} ({args.version})"),
                         first)

    return checks.finish()


if __name__ == "__main__":
    sys.exit(main())
