#!/usr/bin/env python3
"""Writes the seed corpus of the play-head fuzzer (fuzz/corpus/playhead/).

Each seed is a short host session in the fuzzer's record format (see
PlayHeadFuzzer.cpp): 16-byte records of action, flags, block size, the
sources of the time in samples, tempo and ppq, a repeat count, the instance
and a raw 64-bit value."""
import os
import struct
import sys

# Actions
BLOCK, NO_POSITION, NO_PLAYHEAD, SAMPLE_RATE, SWITCH = 0, 4, 5, 6, 7
# Flags
PLAYING, RECORDING, SAMPLES, BPM, PPQ, EXTRAS = 1, 2, 4, 8, 16, 32
# Indices into the fuzzer's tables
BLOCK_SIZES = [0, 1, 2, 15, 16, 32, 64, 100, 128, 256, 441, 512, 1024, 2048, 4096, 8192]
RATES = {48000: 0, 44100: 1, 96000: 2, 0: 6, -48000: 7, 'nan': 8, 'inf': 9, 1e300: 13}
DOUBLES = {0.0: 0, 1.0: 2, -1.0: 3, 120.0: 4, 20.0: 5, 999.0: 6, 1e300: 9, 'max': 10,
           'inf': 11, '-inf': 12, 'nan': 13, 1e13: 14, -0.5: 15}
SAMPLES_TABLE = {0: 0, -1: 1, 'min': 3, 'max': 4, 2**53: 6, 2**62: 8, 10**12: 10, 47999: 12}
RAW, RUNNING = 16, 24  # selector: the raw value, or where the transport runs on


def record(action=BLOCK, flags=PLAYING | SAMPLES | BPM | PPQ, block=512, samples=RUNNING,
           bpm=RUNNING, ppq=RUNNING, repeat=1, live=False, raw=0):
    raw_bytes = struct.pack('<d', raw) if isinstance(raw, float) else struct.pack('<q', raw)
    return bytes([action, flags, BLOCK_SIZES.index(block), samples, bpm, ppq,
                  (repeat - 1) % 32, 1 if live else 0]) + raw_bytes


def play(blocks, block=512, bpm=RUNNING, live=False, flags=PLAYING | SAMPLES | BPM | PPQ):
    out = b''
    while blocks > 0:
        n = min(blocks, 32)
        out += record(block=block, bpm=bpm, repeat=n, live=live, flags=flags)
        blocks -= n
    return out


def with_tempo(bpm_value, blocks=8, live=False):
    return record(bpm=RAW, raw=float(bpm_value), repeat=blocks, live=live)


SEEDS = {
    'steady-play': record(flags=SAMPLES | BPM | PPQ, samples=0, ppq=0) + play(96),
    'steady-play-live': record(flags=SAMPLES | BPM | PPQ, samples=0, ppq=0, live=True) + play(96, live=True),
    'stop-and-start': play(32) + record(flags=SAMPLES | BPM | PPQ, repeat=4) + play(32),
    'loop-back': play(32) + record(samples=0, ppq=0) + play(32),
    'forward-jump': play(16) + record(samples=SAMPLES_TABLE[10**12]) + play(16),
    'tempo-changes-live': play(8, live=True) + with_tempo(60.0, live=True) + with_tempo(174.0, live=True)
                          + with_tempo(10.0, live=True) + with_tempo(1500.0, live=True),
    'no-position-while-playing': play(16) + record(action=NO_POSITION, repeat=8) + play(16),
    'no-playhead': play(8) + record(action=NO_PLAYHEAD, repeat=8) + play(8),
    'tiny-blocks': play(64, block=1) + play(64, block=16),
    'empty-blocks': play(8) + record(block=0, repeat=8) + play(8),
    'huge-blocks': play(8, block=8192),
    'rate-zero': record(action=SAMPLE_RATE, samples=RATES[0]) + play(16),
    'rate-nan': record(action=SAMPLE_RATE, samples=RATES['nan']) + play(16),
    'rate-negative': record(action=SAMPLE_RATE, samples=RATES[-48000]) + play(16),
    'rate-change-mid-play': play(16) + record(action=SAMPLE_RATE, samples=RATES[96000]) + play(16),
    'switch-off-and-on': play(8) + record(action=SWITCH) + play(8) + record(action=SWITCH) + play(8),
    'missing-fields': play(8, flags=PLAYING) + play(8, flags=PLAYING | SAMPLES) + play(8, flags=PLAYING | BPM),
    'recording': play(16, flags=RECORDING | SAMPLES | BPM | PPQ),
    'non-finite-tempo': play(4) + record(bpm=DOUBLES['nan']) + record(bpm=DOUBLES['inf'])
                        + record(bpm=DOUBLES['-inf']) + record(bpm=DOUBLES[0.0]) + record(bpm=DOUBLES[-1.0]),
    'non-finite-ppq': play(4) + record(ppq=DOUBLES['nan']) + record(ppq=DOUBLES['inf'])
                      + record(ppq=DOUBLES[-0.5]) + record(ppq=DOUBLES[1e300]) + record(ppq=DOUBLES['max']),
    'huge-ppq': record(ppq=DOUBLES[1e13], repeat=4) + play(16),
    'extreme-samples': record(samples=SAMPLES_TABLE['max'], repeat=4) + record(samples=SAMPLES_TABLE['min'], repeat=4)
                       + record(samples=SAMPLES_TABLE[2**62], repeat=4) + play(8),
    'large-position-long-play': record(samples=SAMPLES_TABLE[2**53]) + play(128, block=16),
    'extras': play(8, flags=PLAYING | SAMPLES | BPM | PPQ | EXTRAS),
    'both-instances': play(16) + play(16, live=True) + play(16) + play(16, live=True),
}


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    target = sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, 'corpus', 'playhead')
    os.makedirs(target, exist_ok=True)
    for name, data in SEEDS.items():
        with open(os.path.join(target, name), 'wb') as f:
            f.write(data)
    print(f'{len(SEEDS)} seeds in {target}')


if __name__ == '__main__':
    main()
