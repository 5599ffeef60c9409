# Sourced by scripts/test and scripts/fuzz: runs one step of a run and prints its
# wall and processor seconds, so that the step that grows is seen where it grows.
#
#   phase "release build" cmake --build --preset release
#
# prints "scripts/test: phase release build: 312 s wall, 1,480 s cpu". The processor
# time is what the step's children used (user and system, every descendant that was
# waited for), read from the shell's own child times before and after the step.
# phase_summary prints every step again with the run's totals.

phase_lines=()
phase_wall_total=0
phase_cpu_total=0
phase_prefix=${phase_prefix:-$(basename "$0")}

# Milliseconds of processor time the shell's children have used so far, in
# phase_cpu_now. `times` must run in this shell, not in a command substitution:
# a subshell's children are not ours.
phase_read_cpu() {
  local file
  file=$(mktemp)
  times >"$file"
  phase_cpu_now=$(awk 'NR == 2 {
      total = 0
      for (i = 1; i <= 2; ++i) {
        split($i, part, "m"); sub("s", "", part[2]); total += part[1] * 60 + part[2]
      }
      printf "%d", total * 1000 }' "$file")
  rm -f "$file"
}

# 1480 -> 1,480
phase_grouped() {
  awk -v n="$1" 'BEGIN { s = sprintf("%d", n); out = "";
    while (length(s) > 3) { out = "," substr(s, length(s) - 2) out; s = substr(s, 1, length(s) - 3) }
    print s out }'
}

phase() {
  local name=$1
  shift
  local start_ns end_ns cpu_before wall_ms cpu_ms status=0
  phase_read_cpu
  cpu_before=$phase_cpu_now
  start_ns=$(date +%s%N)
  "$@" || status=$?
  end_ns=$(date +%s%N)
  phase_read_cpu
  wall_ms=$(((end_ns - start_ns) / 1000000))
  cpu_ms=$((phase_cpu_now - cpu_before))
  phase_wall_total=$((phase_wall_total + wall_ms))
  phase_cpu_total=$((phase_cpu_total + cpu_ms))
  local line
  line="phase $name: $(phase_grouped $(((wall_ms + 500) / 1000))) s wall, $(phase_grouped $(((cpu_ms + 500) / 1000))) s cpu"
  if ((status != 0)); then
    line+=" (failed with $status)"
  fi
  phase_lines+=("$line")
  echo "$phase_prefix: $line" >&2
  return "$status"
}

phase_summary() {
  local line
  echo "$phase_prefix: the run's steps:" >&2
  for line in "${phase_lines[@]}"; do
    echo "$phase_prefix:   $line" >&2
  done
  echo "$phase_prefix:   all steps: $(phase_grouped $(((phase_wall_total + 500) / 1000))) s wall, $(phase_grouped $(((phase_cpu_total + 500) / 1000))) s cpu" >&2
}
