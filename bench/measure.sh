#!/bin/bash
# System calls per object, seconds and peak memory of the quarantine deletion beside
# rm -rf, of the metadata-only snapshot beside du -s -b, and of the large-file scan
# of a chosen folder beside du -s -b, on the same tree shape in the same run. Needs
# strace and GNU time.
#
#   bench/measure.sh deletion BENCH-DIR WORK-FOLDER FOLDERS FILES DEPTH empty|data
#   bench/measure.sh snapshot BENCH-DIR WORK-FOLDER FOLDERS FILES
#   bench/measure.sh manual BENCH-DIR WORK-FOLDER FOLDERS FILES [RULES]
#   bench/measure.sh user BENCH-DIR USER FOLDERS FILES [RULES [held|fresh]]
#
# WITH_DENO=1 in the environment makes the Deno directory of the benchmark's home;
# GROUP_WRITABLE=1 makes the measured item group-writable, as a umask of 0002 does.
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

# "name count" for each system call of an `strace -c` summary, by name.
callsByName() {
    awk '$NF != "total" && $1 ~ /^[0-9.]+$/ && NF >= 5 { print $NF, $4 }' "$1" | sort
}

# The calls per object that the second summary has beyond the first, by name, for
# the OBJECTS it has more: what each object costs, call by call.
perObjectByName() {
    join -a1 -a2 -e 0 -o 0,1.2,2.2 <(callsByName "$1") <(callsByName "$2") |
        awk -v n="$3" '{ d = ($3 - $2) / n; if (d >= 0.005 || d <= -0.005) printf "%s %.2f, ", $1, d }' |
        sed 's/, $//'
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
    # With GROUP_WRITABLE=1 the item is as a umask of 0002 makes it (folders 0775,
    # files 0664, of the user's own group): every entry's group write is judged.
    if [[ ${GROUP_WRITABLE:-0} == 1 && -d "$tree/parent/item" ]]; then
        chmod -R g+w "$tree/parent/item"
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
manual)
    # The large-file scan of a chosen folder of FOLDERS folders of FILES small files,
    # with RULES exclusion rules read for every check, beside du -s -b of the same
    # tree. Calls are counted on at most `counted` folders (strace would slow the
    # whole tree past the scan's deadline); seconds are taken on the whole tree.
    folders=$1 files=$2 rules=${3:-0}
    few=$((folders < counted ? folders : counted))
    best() { sort -n | head -1; }
    build() {
        rm -rf "$tree"
        mkdir -p "$tree"
        "$bench/ManualScanBenchmark" generate "$tree" "$1" "$files" 1
    }

    build "$few"
    strace -f -c -o "$tree.log" "$bench/ManualScanBenchmark" scan "$tree" tree "$rules" >/dev/null
    scanCalls=$(calls "$tree.log")
    strace -f -c -o "$tree.log" du -s -b "$tree/home/tree" >/dev/null
    duCalls=$(calls "$tree.log")
    countedEntries=$((few * files + few))

    build "$folders"
    entries=$((folders * files + folders))
    scanSeconds=$(for run in 1 2 3; do
        "$bench/ManualScanBenchmark" scan "$tree" tree "$rules" | awk '/^scan/ { print $2 }'
    done | best)
    state=$("$bench/ManualScanBenchmark" scan "$tree" tree "$rules" | sed 's/^scan [^,]*, //')
    read -r scanCpu < <(/usr/bin/time -f "%U %S" "$bench/ManualScanBenchmark" scan "$tree" tree "$rules" 2>&1 \
        >/dev/null | awk '{ print $1 + $2 }')
    duSeconds=$(for run in 1 2 3; do /usr/bin/time -f "%e" du -s -b "$tree/home/tree" 2>&1 >/dev/null; done | best)
    duCpu=$(for run in 1 2 3; do /usr/bin/time -f "%U %S" du -s -b "$tree/home/tree" 2>&1 >/dev/null; done |
        awk '{ print $1 + $2 }' | best)

    echo "entries $entries (folders $folders, files $files, rules $rules; $state)"
    echo "scan:     $(per "$scanCalls" "$countedEntries") calls per entry, $scanSeconds s (cpu $scanCpu s)"
    echo "du -s -b: $(per "$duCalls" "$countedEntries") calls per entry, $duSeconds s (cpu $duCpu s)"
    echo "ratio of seconds: $(per "$scanSeconds" "$duSeconds") (cpu $(per "$scanCpu" "$duCpu"))"
    ;;
user)
    # The large-file scan as the application makes it for USER, a temporary account
    # whose home (".../home", the folder above it writable by USER) is made afresh
    # for each tree and removed at the end: the production service, configuration
    # and exclusion store, RULES rules saved in that store first ("none": no store
    # file, as for a user who never saved one), beside du -s -b of the same tree,
    # both run as USER. `fresh` reads every rule from "/" at each check instead of
    # through the data folder held for the scan. Calls per entry are the difference
    # between traced runs over `counted` and twice `counted` folders, so that the
    # program's start is not counted; with FOLDERS 1, over one folder of COUNTED_FILES
    # (2,000) and one of twice as many. The scan's are also given call by call.
    user=$work folders=$1 files=$2 rules=${3:-0} reading=${4:-held}
    home=$(getent passwd "$user" | cut -d: -f6)
    scratch=$(dirname "$home")
    tree="$home/tree"
    trap 'rm -rf "$scratch/home" "$scratch/trace.log" "$scratch/few.log" "$scratch/more.log"' EXIT
    # A command, not a function, so that strace can run it.
    asUser=(setpriv --reuid="$user" --regid="$(id -g "$user")" --clear-groups -- env HOME="$home")
    best() { sort -n | head -1; }
    fresh=""
    [[ $reading == fresh ]] && fresh=fresh
    build() {
        rm -rf "$scratch/home"
        "${asUser[@]}" "$bench/ManualScanBenchmark" generate "$scratch" "$1" "$files" 1
        if [[ $rules != none ]]; then
            "${asUser[@]}" "$bench/ManualScanBenchmark" rules "$rules" >/dev/null
        fi
    }
    traced() {
        strace -f -c -o "$scratch/trace.log" "$@" >/dev/null
        calls "$scratch/trace.log"
    }
    # One folder (flat): traced over one folder of `countedFiles` and one of twice as
    # many, as a traced folder of all FILES would pass the scan's deadline.
    # The calls of the scan and of du over a tree of one size and of twice that size:
    # their difference is what the added entries cost, without the start-up's calls.
    traceTwice() {
        local grow=$1 size=$2
        "$grow" "$size"
        scanFew=$(traced "${asUser[@]}" "$bench/ManualScanBenchmark" user "$tree" disk $fresh)
        cp "$scratch/trace.log" "$scratch/few.log"
        duFew=$(traced "${asUser[@]}" du -s -b "$tree")
        "$grow" $((2 * size))
        scanMore=$(traced "${asUser[@]}" "$bench/ManualScanBenchmark" user "$tree" disk $fresh)
        cp "$scratch/trace.log" "$scratch/more.log"
        duMore=$(traced "${asUser[@]}" du -s -b "$tree")
    }
    if ((folders == 1)); then
        countedFiles=${COUNTED_FILES:-2000}
        flat() { files=$1 build 1; }
        traceTwice flat "$countedFiles"
        countedEntries=$countedFiles
    else
        traceTwice build "$counted"
        countedEntries=$((counted * files + counted))
    fi

    build "$folders"
    entries=$((folders * files + folders))
    scanSeconds=$(for run in 1 2 3; do
        "${asUser[@]}" "$bench/ManualScanBenchmark" user "$tree" disk $fresh | awk '/ items in / { print $6 }'
    done | best)
    state=$("${asUser[@]}" "$bench/ManualScanBenchmark" user "$tree" disk $fresh | head -1 | sed 's/^.*, state //')
    # Processor time in the program and in the kernel apart: the kernel's share is what
    # the calls cost, the program's what it does between them.
    read -r scanUser scanSystem < <("${asUser[@]}" /usr/bin/time -f "%U %S" "$bench/ManualScanBenchmark" user \
        "$tree" disk $fresh 2>&1 >/dev/null)
    scanCpu=$(awk -v u="$scanUser" -v s="$scanSystem" 'BEGIN { print u + s }')
    duSeconds=$(for run in 1 2 3; do "${asUser[@]}" /usr/bin/time -f "%e" du -s -b "$tree" 2>&1 >/dev/null; done | best)
    read -r duCpu duUser duSystem < <(for run in 1 2 3; do
        "${asUser[@]}" /usr/bin/time -f "%U %S" du -s -b "$tree" 2>&1 >/dev/null
    done | awk '{ print $1 + $2, $1, $2 }' | sort -n | head -1)

    echo "entries $entries (folders $folders, files $files, rules $rules, $reading, as $user; $state)"
    echo "load:     $(cut -d' ' -f1-3 /proc/loadavg)"
    echo "scan:     $(per $((scanMore - scanFew)) "$countedEntries") calls per entry, $scanSeconds s" \
        "(cpu $scanCpu s: program $scanUser, kernel $scanSystem)"
    echo "          by call: $(perObjectByName "$scratch/few.log" "$scratch/more.log" "$countedEntries")"
    echo "du -s -b: $(per $((duMore - duFew)) "$countedEntries") calls per entry, $duSeconds s" \
        "(cpu $duCpu s: program $duUser, kernel $duSystem)"
    echo "ratio of seconds: $(per "$scanSeconds" "$duSeconds") (cpu $(per "$scanCpu" "$duCpu"))"
    ;;
*)
    echo "usage: see the head of $0" >&2
    exit 2
    ;;
esac
