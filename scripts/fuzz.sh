#!/usr/bin/env bash
# Runs the libFuzzer targets of a fuzz build tree (default build/fuzz), all at
# once, each for VIREO_FUZZ_SECONDS (default 30). Inputs that once failed
# (tests/fuzz/crashes/<target>/) are replayed first; a new failing input is
# written there, to be kept with its fix. The working corpus grows in
# build/fuzz/corpus/<target>/, seeded from tests/fuzz/corpus/<target>/.
# Prints the executions per target; exits non-zero when a target failed.
#
#   VIREO_FUZZ_SECONDS=600 scripts/fuzz.sh            # a longer run
#   scripts/fuzz.sh build/fuzz registry_values_fuzz   # one target
set -uo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
tree=${1:-$root/build/fuzz}
shift || true
seconds=${VIREO_FUZZ_SECONDS:-30}
targets=("$@")
[ ${#targets[@]} -eq 0 ] && targets=(module_image_fuzz registry_values_fuzz media_type_fuzz device_link_fuzz)

# Leaks are the suite's business (LeakSanitizer in the ASan build); here a
# process-lifetime pool would be reported after every input.
export ASAN_OPTIONS=detect_leaks=0:abort_on_error=1
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1

pids=()
for target in "${targets[@]}"; do
  binary=$tree/bin/$target
  seeds=$root/tests/fuzz/corpus/$target
  crashes=$root/tests/fuzz/crashes/$target
  corpus=$tree/corpus/$target
  log=$tree/fuzz-$target.log
  mkdir -p "$corpus" "$crashes"
  (
    replay=("$crashes"/*)
    if [ -e "${replay[0]}" ]; then
      "$binary" "${replay[@]}" >"$log.replay" 2>&1 || { echo "$target: a kept failing input fails again (see $log.replay)"; exit 1; }
    fi
    "$binary" "$corpus" "$seeds" -max_total_time="$seconds" -timeout=20 -rss_limit_mb=4096 \
      -print_final_stats=1 -artifact_prefix="$crashes/" >"$log" 2>&1
    status=$?
    executions=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
    if [ $status -ne 0 ]; then
      echo "$target: FAILED after ${executions:-?} executions (input kept in $crashes; log $log)"
      exit 1
    fi
    echo "$target: ${executions:-0} executions in ${seconds}s, no failure"
  ) &
  pids+=($!)
done
failed=0
for pid in "${pids[@]}"; do wait "$pid" || failed=1; done
exit $failed
