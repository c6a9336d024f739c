#!/bin/sh
# Compiler launcher: ccache with paths taken relative to the source tree, so
# that separate build folders and work trees share cache hits.
CCACHE_BASEDIR="$(cd "$(dirname "$0")/.." && pwd)"
export CCACHE_BASEDIR
exec ccache "$@"
