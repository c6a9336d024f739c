#!/usr/bin/env python3
"""The built LV2 bundle as LV2 hosts discover it, through lilv's own tools:
lv2ls lists it, and lv2info describes an instrument with one stereo audio
output, an atom input that takes MIDI, and no control parameters (only the
three host-designated ports JUCE's wrapper adds: latency, free-wheeling and
enabled)."""

import argparse
import os
import re
import subprocess
import sys

from hosttest import Checks, lv2_path_for

LV2 = "http://lv2plug.in/ns/lv2core#"
ATOM = "http://lv2plug.in/ns/ext/atom#"
PORT_GROUPS = "http://lv2plug.in/ns/ext/port-groups#"

# The control ports JUCE's LV2 wrapper adds for the host: none is a parameter.
WRAPPER_CONTROL_PORTS = {
    "latency": (LV2 + "OutputPort", LV2 + "latency"),
    "freeWheeling": (LV2 + "InputPort", LV2 + "freeWheeling"),
    "enabled": (LV2 + "InputPort", LV2 + "enabled"),
}


def parse_ports(info):
    """The lv2info port blocks as dictionaries: types, symbol, designation."""
    ports = []
    for block in re.split(r"\n\s*Port \d+:\n", info)[1:]:
        port = {"types": [], "symbol": None, "designation": None, "group": None}
        key = None
        for line in block.splitlines():
            match = re.match(r"\s*(\w[\w ]*):\s*(.*)$", line)
            if match and not match.group(1).startswith("http"):
                key, value = match.group(1), match.group(2).strip()
            else:
                value = line.strip()
            if not value:
                continue
            if key == "Type":
                port["types"].append(value)
            elif key == "Symbol":
                port["symbol"] = value
            elif key == "Designation":
                port["designation"] = value
            elif key == "Group":
                port["group"] = value
        ports.append(port)
    return ports


def port_blocks_in_turtle(text):
    """The lv2:port blank nodes of dsp.ttl, as their raw text."""
    return re.findall(r"\[\s*\n(.*?)\n\s*\]", text, re.S)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--bundle", required=True, help="the built .lv2 bundle folder")
    parser.add_argument("--uri", required=True)
    args = parser.parse_args()

    bundle = os.path.realpath(args.bundle)
    env = dict(os.environ, LV2_PATH=lv2_path_for(bundle))
    checks = Checks("lv2 metadata")

    listed = subprocess.run(["lv2ls"], env=env, capture_output=True, text=True, check=True).stdout.split()
    checks.check("lv2ls lists the plug-in", args.uri in listed, f"lv2ls: {listed}")

    result = subprocess.run(["lv2info", args.uri], env=env, capture_output=True, text=True)
    info = result.stdout
    checks.check("lv2info describes the plug-in", result.returncode == 0 and "Name:" in info,
                 result.stderr + info)

    def field(name):
        match = re.search(rf"^\s*{name}:\s*(.*)$", info, re.M)
        return match.group(1).strip() if match else None

    checks.equal("name", field("Name"), "Vennex Ableton Link")
    checks.equal("class", field("Class"), "Instrument Plugin")
    bundle_uri = field("Bundle") or ""
    checks.check("the listed bundle is the built one",
                 bundle_uri.rstrip("/").endswith(os.path.basename(bundle).replace(" ", "%20")), bundle_uri)

    ports = parse_ports(info)
    audio = [p for p in ports if LV2 + "AudioPort" in p["types"]]
    atoms = [p for p in ports if ATOM + "AtomPort" in p["types"]]
    controls = [p for p in ports if LV2 + "ControlPort" in p["types"]]

    checks.equal("audio ports", len(audio), 2)
    checks.check("every audio port is an output", all(LV2 + "OutputPort" in p["types"] for p in audio), audio)
    checks.equal("audio designations", sorted(p["designation"] or "" for p in audio),
                 [PORT_GROUPS + "left", PORT_GROUPS + "right"])
    checks.check("the audio ports form one group", len({p["group"] for p in audio}) == 1 and audio[0]["group"],
                 audio)

    atom_inputs = [p for p in atoms if LV2 + "InputPort" in p["types"]]
    checks.equal("atom inputs", len(atom_inputs), 1)

    # lv2info does not print what an atom port supports: read it from the bundle.
    with open(os.path.join(bundle, "dsp.ttl"), encoding="utf-8") as f:
        dsp = f.read()
    input_blocks = [b for b in port_blocks_in_turtle(dsp) if "atom:AtomPort" in b and "lv2:InputPort" in b]
    checks.check("the atom input takes MIDI events",
                 len(input_blocks) == 1 and "midi:MidiEvent" in input_blocks[0], input_blocks)
    checks.check("the atom input takes the host's time position",
                 len(input_blocks) == 1 and "time:Position" in input_blocks[0], input_blocks)

    checks.equal("control ports", sorted(p["symbol"] for p in controls), sorted(WRAPPER_CONTROL_PORTS))
    for port in controls:
        expected = WRAPPER_CONTROL_PORTS.get(port["symbol"])
        if expected:
            direction, designation = expected
            checks.check(f"control port {port['symbol']} is the host-designated {designation.split('#')[1]}",
                         direction in port["types"] and port["designation"] == designation, port)

    checks.check("no parameters are declared",
                 "patch:writable" not in dsp and "patch:readable" not in dsp and "lv2:Parameter" not in dsp,
                 "dsp.ttl declares parameters")

    # The author: a name and a web site, and no empty mailbox (which hosts
    # would show as an address).
    checks.equal("author", field("Author"), "Vennex")
    checks.check("no empty author mailbox", not re.search(r"foaf:mbox\s*<\s*>", dsp),
                 re.findall(r".*foaf:mbox.*", dsp))
    checks.check("lv2info shows no author e-mail", not field("Author Email"), field("Author Email"))

    return checks.finish()


if __name__ == "__main__":
    sys.exit(main())
