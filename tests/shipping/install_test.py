#!/usr/bin/env python3
"""The install step both ways, with the suite's (Debug) artefacts:

- as a normal user (an account made for the test): into ~/.vst3, ~/.lv2 and
  ~/.local/bin, owned by that user; lv2ls on the default LV2 path and JUCE's
  VST3 scan of its default folders, run as that user, find the plug-in;
- as root, under a staging root: into usr/local/lib/vst3, usr/local/lib/lv2
  and usr/local/bin, readable by everyone; the same scans under that root find
  it, and the VST3 scan loads the installed (stripped) binary.

Each time the install says where everything went, its binaries are stripped
and export their entry points still, and the uninstall removes exactly what
the install added: folders and files that were there before stay.

As root it makes the account, removing it and every file at the end. As the
root of a user namespace of an ordinary user's own (netns-run.sh without
root), which cannot make accounts, the user install runs as that user, in a
nested user namespace that maps them back, with a home made for the test."""

import argparse
import os
import pwd
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "hosts"))
from hosttest import Checks, refuse_unless_network_isolated  # noqa: E402

ROOT = os.path.realpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
INSTALL = os.path.join(ROOT, "scripts", "install-plugin.sh")
NAME = "Vennex Ableton Link"
PROGRAM = "vennex-ableton-link"


def tree(top):
    """Every path under top, with its kind, as a set (for before/after)."""
    found = set()
    for folder, dirs, files in os.walk(top):
        for d in dirs:
            found.add(("dir", os.path.relpath(os.path.join(folder, d), top)))
        for f in files:
            found.add(("file", os.path.relpath(os.path.join(folder, f), top)))
    return found


def shared_objects(folder):
    return [os.path.join(d, f) for d, _, files in os.walk(folder) for f in files if f.endswith(".so")]


def is_stripped(binary):
    sections = subprocess.run(["readelf", "-W", "-S", binary], capture_output=True, text=True).stdout
    return ".symtab" not in sections


def exported(binary):
    out = subprocess.run(["nm", "-D", "--defined-only", binary], capture_output=True, text=True).stdout
    return {line.split()[-1] for line in out.splitlines() if line.strip()}


def run(command, env=None, become=None):
    """Runs command, as another user when become is the command prefix that
    switches to them (with env as their whole environment)."""
    if become:
        command = become + ["env", "-i"] + [f"{k}={v}" for k, v in env.items()] + command
        env = None
    return subprocess.run(command, env=env, capture_output=True, text=True)


def id_maps():
    """This process's user and group id maps: (inside, outside, count) each."""
    def read(name):
        with open(f"/proc/self/{name}") as f:
            return [tuple(int(v) for v in line.split()) for line in f if line.strip()]
    return read("uid_map"), read("gid_map")


def is_real_root():
    """Root of the machine, not the root of a user namespace of someone's own."""
    uids, _ = id_maps()
    return os.geteuid() == 0 and (0, 0, 4294967295) in uids


def as_outside_user():
    """The prefix that runs a command as the ordinary user who made this user
    namespace (mapped to root here): a nested user namespace mapping them back."""
    uids, gids = id_maps()
    uid = next(outside for inside, outside, _ in uids if inside == 0)
    gid = next(outside for inside, outside, _ in gids if inside == 0)
    return ["unshare", "--user", f"--map-user={uid}", f"--map-group={gid}", "--"]


class Install:
    """One way of installing: who runs it, where it goes, how to scan there."""

    def __init__(self, title, env, become, vst3, lv2, bin_dir, watch, scan_root=None):
        self.title, self.env, self.become = title, env, become
        self.vst3, self.lv2, self.bin_dir = vst3, lv2, bin_dir
        self.watch = watch  # the tree the install may change
        self.scan_root = scan_root

    def run(self, *command):
        return run(list(command), env=self.env, become=self.become)


def check_install(checks, way, artefacts, uri, scanner, instantiate):
    t = way.title
    before = tree(way.watch)

    result = way.run("bash", INSTALL, "--strip", artefacts)
    if not checks.check(f"{t}: install succeeds", result.returncode == 0, result.stdout + result.stderr):
        return
    vst3 = os.path.join(way.vst3, NAME + ".vst3")
    lv2 = os.path.join(way.lv2, NAME + ".lv2")
    program = os.path.join(way.bin_dir, PROGRAM)
    for kind, path in (("VST3", vst3), ("LV2", lv2), ("Standalone", program)):
        checks.check(f"{t}: says where the {kind} went", f"{kind}:" in result.stdout and path in result.stdout,
                     result.stdout)
        checks.check(f"{t}: the {kind} is there", os.path.exists(path), path)
    checks.check(f"{t}: the program is executable by everyone", os.stat(program).st_mode & 0o111 == 0o111,
                 oct(os.stat(program).st_mode))

    # Seen by the installing account itself: inside a user namespace this
    # process sees other ids than the account does.
    owner = way.run("id", "-u").stdout.strip()
    owners = set(way.run("find", vst3, lv2, "-type", "f", "-printf", "%U\n").stdout.split())
    checks.equal(f"{t}: the installed files belong to the installing account", owners, {owner})

    binaries = shared_objects(vst3) + shared_objects(lv2) + [program]
    checks.check(f"{t}: every installed binary is stripped", all(is_stripped(b) for b in binaries),
                 [b for b in binaries if not is_stripped(b)])
    for b in shared_objects(vst3):
        checks.equal(f"{t}: the stripped VST3 exports its entry points", exported(b),
                     {"GetPluginFactory", "ModuleEntry", "ModuleExit"})

    # What a DAW does: lilv's default LV2 path, JUCE's default VST3 folders.
    lv2ls = way.run("lv2ls")
    checks.check(f"{t}: lv2ls finds the LV2", uri in lv2ls.stdout.split(), lv2ls.stdout + lv2ls.stderr)
    scan_command = [scanner] + (["--root", way.scan_root] if way.scan_root else []) + \
                   (["--instantiate"] if instantiate else [])
    scan = way.run(*scan_command)
    checks.check(f"{t}: JUCE's VST3 scan finds the VST3",
                 scan.returncode == 0 and f"plugin {NAME}\t{vst3}" in scan.stdout, scan.stdout + scan.stderr)
    if instantiate:
        checks.check(f"{t}: the installed VST3 loads", f"instance {NAME}" in scan.stdout, scan.stdout)

    result = way.run("bash", INSTALL, "--uninstall")
    checks.check(f"{t}: uninstall succeeds", result.returncode == 0, result.stdout + result.stderr)
    for path in (vst3, lv2, program):
        checks.check(f"{t}: the uninstall names {os.path.basename(path)}", path in result.stdout, result.stdout)
    after = tree(way.watch)
    checks.check(f"{t}: the uninstall removes exactly what the install added", after == before,
                 f"left: {sorted(after - before)}, lost: {sorted(before - after)}")

    again = way.run("bash", INSTALL, "--uninstall")
    checks.check(f"{t}: a second uninstall finds nothing to do", again.returncode == 0 and tree(way.watch) == before,
                 again.stdout + again.stderr)


def make_account(checks, base):
    name = f"vnxinst{os.getpid()}"
    home = os.path.join(base, "home")
    result = subprocess.run(["useradd", "--create-home", "--home-dir", home, "--shell", "/bin/bash",
                             "--user-group", name], capture_output=True, text=True)
    if not checks.check("a test account is made", result.returncode == 0, result.stderr):
        return None, None
    return name, home


def remove_account(name):
    subprocess.run(["userdel", "--remove", name], capture_output=True)
    # userdel leaves the group when other accounts use it: never here, but be sure.
    subprocess.run(["groupdel", name], capture_output=True)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--artefacts", required=True, help="a build's VennexAbletonLink_artefacts/<Config>")
    parser.add_argument("--uri", required=True, help="the LV2 plug-in's URI")
    parser.add_argument("--scanner", required=True, help="vnx_vst3_scan")
    args = parser.parse_args()
    refuse_unless_network_isolated(sys.argv[0])

    checks = Checks("install")
    if os.geteuid() != 0:
        checks.check("runs as root, or as root of a user namespace (netns-run.sh)", False, f"uid {os.geteuid()}")
        return checks.finish()

    artefacts = os.path.realpath(args.artefacts)
    base = tempfile.mkdtemp(prefix="vnx-install-")
    os.chmod(base, 0o755)
    account = None
    try:
        if is_real_root():
            account, home = make_account(checks, base)
            become = ["runuser", "-u", account, "--"] if account else None
        else:
            home = os.path.join(base, "home")
            os.makedirs(home)
            become = as_outside_user()
        if become:
            # A folder of the user's own that was there before: it stays.
            other = os.path.join(home, ".vst3", "Other.vst3")
            os.makedirs(other)
            if account:
                uid = pwd.getpwnam(account).pw_uid
                for folder in (os.path.join(home, ".vst3"), other):
                    os.chown(folder, uid, uid)
            env = {"HOME": home, "PATH": os.environ.get("PATH", "/usr/bin:/bin"),
                   "USER": account or os.environ.get("USER", ""), "DISPLAY": os.environ.get("DISPLAY", "")}
            readable = run(["test", "-r", os.path.join(artefacts, "Standalone", NAME)], env=env, become=become)
            if checks.check("the installing account can read the artefacts", readable.returncode == 0, artefacts):
                user_way = Install("user", env, become, os.path.join(home, ".vst3"), os.path.join(home, ".lv2"),
                                   os.path.join(home, ".local", "bin"), watch=home)
                check_install(checks, user_way, artefacts, args.uri, args.scanner, instantiate=False)

        stage = os.path.join(base, "stage")
        # A program of someone else's that was there before: it stays.
        os.makedirs(os.path.join(stage, "usr", "local", "bin"))
        with open(os.path.join(stage, "usr", "local", "bin", "other-program"), "w") as f:
            f.write("#!/bin/sh\n")
        local = os.path.join(stage, "usr", "local")
        env = dict(os.environ, VNX_DESTDIR=stage, LV2_PATH=os.path.join(local, "lib", "lv2"))
        root_way = Install("root", env, None, os.path.join(local, "lib", "vst3"), os.path.join(local, "lib", "lv2"),
                           os.path.join(local, "bin"), watch=stage, scan_root=stage)
        check_install(checks, root_way, artefacts, args.uri, args.scanner, instantiate=True)
    finally:
        if account:
            remove_account(account)
        shutil.rmtree(base, ignore_errors=True)

    checks.check("the test account is gone", account is None or run(["id", account]).returncode != 0, account)
    return checks.finish()


if __name__ == "__main__":
    sys.exit(main())
