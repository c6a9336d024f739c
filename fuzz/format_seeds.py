#!/usr/bin/env python3
"""Writes the seed corpus of the format fuzzer (fuzz/corpus/format/).

Each seed is a short host session in the fuzzer's record format (see
FormatBoundaryFuzzer.cpp): 16-byte records, an LV2 run with its
time:Position (keys, atom types, values) or a VST3 process call with its
ProcessContext and bus layout."""
import os
import struct
import sys

BLOCK_SIZES = [0, 1, 2, 15, 16, 32, 64, 100, 128, 256, 441, 512, 513, 1024, 2048, 8192]
# LV2 keys, in the fuzzer's order, and atom types
FRAME, SPEED, BAR, BAR_BEAT, BEAT, BEAT_UNIT, BEATS_PER_BAR, BPM = range(8)
INT, LONG, FLOAT, DOUBLE = range(4)
RUNNING, WITHIN_BAR, INTERESTING, RAW = range(4)
ALL_KEYS = 0xff
# VST3 context flags (bit k of byte 1) and output layouts (byte 3)
PLAYING, TEMPO, MUSIC, BAR_POSITION, TIME_SIG, SYSTEM_TIME, CYCLE = (1 << k for k in range(7))
DECLARED, FIRST_FILLED, MONO_BUSES, NULL_CHANNELS, NULL_POINTER, ZERO_CHANNELS, NEGATIVE, FOUR = range(8)
NULL_BUS_ARRAY = 0x20


def lv2(keys=ALL_KEYS, types=None, modes=None, block=1024, flags=0, raw=0):
    types = types or {}
    modes = modes or {}
    type_bits = sum(types.get(k, DOUBLE) << (2 * k) for k in range(8))
    mode_bits = sum(modes.get(k, RUNNING) << (2 * k) for k in range(8))
    return bytes([0, keys, type_bits & 0xff, type_bits >> 8, BLOCK_SIZES.index(block),
                  mode_bits & 0xff, mode_bits >> 8, flags]) + struct.pack('<q', raw)


def vst3(context=PLAYING | TEMPO | MUSIC | TIME_SIG, block=512, buses=1, kind=DECLARED, extra=0,
         inputs=0, repeat=16, flags=0, raw=0):
    return bytes([1, context, BLOCK_SIZES.index(block), buses | (kind << 2) | extra | (inputs << 6),
                  0, 0, repeat - 1, flags]) + struct.pack('<q', raw)


# What Carla sends with every run: the beat within the bar as time:beat.
CARLA_TYPES = {FRAME: LONG, SPEED: FLOAT, BAR: LONG, BAR_BEAT: FLOAT, BEAT: DOUBLE,
               BEAT_UNIT: INT, BEATS_PER_BAR: FLOAT, BPM: FLOAT}

SEEDS = {
    'lv2-beat-within-bar': lv2(types=CARLA_TYPES, modes={BEAT: WITHIN_BAR}) * 48,
    'lv2-running-beat': lv2(types=CARLA_TYPES) * 48,
    'lv2-bar-and-beat-only': lv2(keys=ALL_KEYS & ~(1 << BEAT), types=CARLA_TYPES) * 48,
    'lv2-position-once': lv2(types=CARLA_TYPES) + lv2(keys=0, flags=8) * 47,
    'lv2-odd-values': lv2(types={BAR: DOUBLE, FRAME: DOUBLE, BEAT_UNIT: DOUBLE},
                          modes={BAR: RAW, FRAME: INTERESTING, BEAT_UNIT: RAW}, flags=0xd3, raw=0x7ff0000000000001)
                      + lv2(types=CARLA_TYPES, modes={BEAT: WITHIN_BAR}) * 8,
    # Carla's own VST3 code: two output buses where one was declared, only the first filled.
    'vst3-two-buses-first-filled': vst3(block=1024, buses=2, kind=FIRST_FILLED) * 6,
    'vst3-null-bus-array': vst3(extra=NULL_BUS_ARRAY) * 4 + vst3(inputs=3) * 4,
    'vst3-negative-channels': vst3(kind=NEGATIVE) * 4,
    'vst3-longer-than-prepared': vst3(block=2048) * 4 + vst3(block=8192, repeat=2),
    'vst3-flushes': (vst3(block=0, repeat=1) + vst3(repeat=1)) * 16,
    'both-formats': lv2(types=CARLA_TYPES, modes={BEAT: WITHIN_BAR}) * 8 + vst3(kind=MONO_BUSES, buses=2) * 2,
}


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(os.path.abspath(__file__)), 'corpus', 'format')
    os.makedirs(out, exist_ok=True)
    for name, data in SEEDS.items():
        with open(os.path.join(out, name), 'wb') as f:
            f.write(data)
    print(f"{len(SEEDS)} seeds in {out}")


if __name__ == '__main__':
    main()
