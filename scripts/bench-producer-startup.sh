#!/bin/sh
# Time from a program's start to its first list of cameras, median of N starts (20 unless
# given), with 1, 3 and 6 producer files and with 1 good and 2 hanging files (their trials
# limited to TORV_PRODUCER_TRIAL_LIMIT_MS, 2000 unless set, so that 20 starts take minutes, not
# a quarter of an hour); each with the trials (the helper beside the SDK library) and with the
# structure check alone (a copy of the library without the helper).
# Usage: scripts/bench-producer-startup.sh <build folder> [N]
# The build folder needs tests and benchmarks built: the targets torv_producer_startup_bench,
# sim_producers and the test producers foreign_producer_control_only,
# foreign_producer_no_module_info and foreign_producer_hang_in_constructor.
set -eu
build=$(cd "$1" && pwd)
runs=${2:-20}
hang_limit=${TORV_PRODUCER_TRIAL_LIMIT_MS:-2000}
program=$(find "$build" -name torv_producer_startup_bench -type f | head -n 1)
library=$(find "$build/platform/torv" -maxdepth 1 -name 'libvyn_torv.so*' -type f | head -n 1)
tests="$build/tests/platform/torv"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

mkdir "$work/alone"
cp "$library" "$work/alone/"
( cd "$work/alone" && for name in $(cd "$build/platform/torv" && ls libvyn_torv.so*); do
    [ -e "$name" ] || ln -s "$(basename "$library")" "$name"; done )

# folder name, then the files it holds
make_folder() {
    folder="$work/$1"; shift
    mkdir "$folder"
    index=0
    for file in "$@"; do
        index=$((index + 1))
        cp "$file" "$folder/$index-$(basename "$file")"
    done
}
gev="$build/producers/kelvane_sim_gev.cti"
u3v="$build/producers/kelvane_sim_u3v.cti"
control="$tests/kelvane_foreign_control_only.cti"
noinfo="$tests/kelvane_foreign_no_module_info.cti"
hang="$tests/kelvane_foreign_hang_in_constructor.cti"
make_folder one "$gev"
make_folder three "$gev" "$u3v" "$control"
make_folder six "$gev" "$u3v" "$control" "$noinfo" "$gev" "$u3v"
make_folder hanging "$gev" "$hang" "$hang"

median() { sort -n | awk '{ v[NR] = $1 } END { if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

measure() { # folder, library folder or empty
    i=0
    : > "$work/times"
    while [ "$i" -lt "$runs" ]; do
        i=$((i + 1))
        if [ -n "$2" ]; then
            LD_LIBRARY_PATH="$2" GENICAM_GENTL64_PATH="$work/$1" "$program" >> "$work/times" 2> /dev/null
        else
            TORV_PRODUCER_TRIAL_LIMIT_MS=$hang_limit GENICAM_GENTL64_PATH="$work/$1" "$program" >> "$work/times"
        fi
    done
    cameras=$(awk '{ print $2 }' "$work/times" | sort -u | tr '\n' ' ')
    echo "$(cut -d' ' -f1 "$work/times" | median) ms (cameras: $cameras)"
}

echo "load: $(cut -d' ' -f1-3 /proc/loadavg), $(nproc) CPUs; hanging trials limited to $hang_limit ms"
for folder in one three six hanging; do
    echo "$folder: trials $(measure "$folder" "")"
    if [ "$folder" != hanging ]; then
        echo "$folder: structure alone $(measure "$folder" "$work/alone")"
    fi
done
