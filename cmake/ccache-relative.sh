#!/usr/bin/env bash
# Runs a compile through ccache with the precompiled header's paths relative
# to the build folder. ccache makes the paths of -I and -include relative by
# itself, but not those clang takes after -Xclang, and a path that names the
# folder of one clone keeps another clone from reusing the cached result.
args=()
prev=
for arg in "$@"; do
    if [[ $prev == -Xclang && $arg == "$PWD"/* ]]; then
        arg=${arg#"$PWD"/}
    fi
    args+=("$arg")
    prev=$arg
done
exec "${args[@]}"
