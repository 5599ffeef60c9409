#!/bin/bash
# System calls per object, seconds and peak memory of the quarantine deletion beside
# rm -rf, and of the metadata-only snapshot beside du -s -b, on the same tree shape in
# the same run. Needs strace and GNU time.
#
#   bench/measure.sh deletion BENCH-DIR WORK-FOLDER FOLDERS FILES DEPTH empty|data
#   bench/measure.sh snapshot BENCH-DIR WORK-FOLDER FOLDERS FILES
#
# WITH_DENO=1 in the environment makes the Deno directory of the benchmark's home.
#
# BENCH-DIR holds the built benchmark programs (build/release/bench). WORK-FOLDER
# must exist; it decides the file system measured (a tmpfs or an ext4 folder). Every
# tree is made fresh in it and removed afterwards.
#
# Calls are counted on at most `counted` folders of the same shape: calls per object
# do not depend on the number of folders, and strace slows a large tree past the
# walk's 15-second deadline. Seconds and peak memory are taken on the whole tree.
set -euo pipefail

mode=$1
bench=$2
work=$3
shift 3

# The number of calls in an `strace -c` summary.
calls() {
    awk '$NF == "total" { print $4 }' "$1"
}

per() {
    awk -v a="$1" -v b="$2" 'BEGIN { printf "%.1f", a / b }'
}

tree="$work/measure-$$"
trap 'rm -rf "$tree" "$tree.log"' EXIT
counted=${COUNTED_FOLDERS:-10}

generate() {
    rm -rf "$tree"
    "$bench/QuarantineDeleteBenchmark" generate "$tree" "$@"
    # With WITH_DENO=1 the benchmark's Deno directory exists, as on a machine that
    # uses Deno: the protection then resolves it and compares the home's broad
    # locations with it.
    if [[ ${WITH_DENO:-0} == 1 ]]; then
        mkdir -p "$tree/home/Library/Caches/deno" "$tree/home/.cache"
    fi
}

case $mode in
deletion)
    folders=$1 files=$2 depth=$3 contents=$4
    objects=$((folders * files))
    few=$((folders < counted ? folders : counted))
    generate "$few" "$files" "$depth" "$contents"
    strace -f -c -o "$tree.log" "$bench/QuarantineDeleteBenchmark" snapshot "$tree/parent/item" >/dev/null
    offered=$(calls "$tree.log")
    strace -f -c -o "$tree.log" "$bench/QuarantineDeleteBenchmark" delete "$tree/parent/item" >/dev/null
    deletion=$(($(calls "$tree.log") - offered))
    countedObjects=$((few * files))

    generate "$folders" "$files" "$depth" "$contents"
    timed=$("$bench/QuarantineDeleteBenchmark" delete "$tree/parent/item")
    seconds=$(awk '/^delete/ { print $2 }' <<<"$timed")
    cpu=$(awk '/^delete/ { print $5 }' <<<"$timed")
    peak=$(awk '/^peak/ { print $2 }' <<<"$timed")

    generate "$few" "$files" "$depth" "$contents"
    strace -f -c -o "$tree.log" rm -rf "$tree/parent/item"
    rmCalls=$(calls "$tree.log")
    generate "$folders" "$files" "$depth" "$contents"
    read -r rmSeconds rmCpu rmPeak < <(/usr/bin/time -f "%e %U %S %M" rm -rf "$tree/parent/item" 2>&1 |
        awk '{ print $1, $2 + $3, $4 }')

    echo "objects $objects (folders $folders, files $files, depth $depth, $contents)"
    echo "quarantine deletion: $(per "$deletion" "$countedObjects") calls per file, $seconds s (cpu $cpu s), peak $peak KiB"
    echo "rm -rf:              $(per "$rmCalls" "$countedObjects") calls per file, $rmSeconds s (cpu $rmCpu s), peak $rmPeak KiB"
    echo "ratio of seconds:    $(per "$seconds" "$rmSeconds") (cpu $(per "$cpu" "$rmCpu"))"
    ;;
snapshot)
    folders=$1 files=$2
    few=$((folders < counted ? folders : counted))
    item="$tree/parent/item"
    generate "$few" "$files" 1 empty
    strace -f -c -o "$tree.log" "$bench/TreeWalkBenchmark" "$item" 1 snapshot >/dev/null
    snapshotCalls=$(calls "$tree.log")
    strace -f -c -o "$tree.log" du -s -b "$item" >/dev/null
    duCalls=$(calls "$tree.log")
    countedObjects=$((few * files + few + 1))
    generate "$folders" "$files" 1 empty
    objects=$((folders * files + folders + 1))
    best() { sort -n | head -1; }
    snapshotSeconds=$("$bench/TreeWalkBenchmark" "$item" 3 snapshot | awk '/^snapshot/ { print $NF }' | best)
    snapshotCpu=$("$bench/TreeWalkBenchmark" "$item" 3 snapshot | awk '/^snapshot/ { print $7 }' | best)
    snapshotPeak=$("$bench/TreeWalkBenchmark" "$item" 1 snapshot | awk '/^peak/ { print $3 }')
    duSeconds=$(for run in 1 2 3; do /usr/bin/time -f "%e" du -s -b "$item" 2>&1 >/dev/null; done | best)
    duCpu=$(for run in 1 2 3; do /usr/bin/time -f "%U %S" du -s -b "$item" 2>&1 >/dev/null; done |
        awk '{ print $1 + $2 }' | best)
    duPeak=$( (/usr/bin/time -f "%M" du -s -b "$item" >/dev/null) 2>&1)

    echo "objects $objects (folders $folders, files $files)"
    echo "snapshot: $(per "$snapshotCalls" "$countedObjects") calls per object, $snapshotSeconds s (cpu $snapshotCpu s), peak $snapshotPeak KiB"
    echo "du -s -b: $(per "$duCalls" "$countedObjects") calls per object, $duSeconds s (cpu $duCpu s), peak $duPeak KiB"
    echo "ratio of seconds: $(per "$snapshotSeconds" "$duSeconds") (cpu $(per "$snapshotCpu" "$duCpu"))"
    ;;
*)
    echo "usage: see the head of $0" >&2
    exit 2
    ;;
esac
