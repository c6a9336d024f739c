#!/bin/sh
# Compiler launcher: ccache with paths taken relative to the source tree, so
# that separate build folders and work trees share cache hits.
CCACHE_BASEDIR="$(cd "$(dirname "$0")/.." && pwd)"
# Debug builds carry -g; leaving the build folder out of the hash lets one
# checkout's objects serve another's.
CCACHE_NOHASHDIR=1
export CCACHE_BASEDIR CCACHE_NOHASHDIR
exec ccache "$@"
