#!/bin/bash
# Post-processes and scores an ensemble on a Slurm cluster with one command:
#
#   examples/slurm_ensemble.sh RUNS_FILE [SBATCH_OPTION...] [-- REPORT_OPTION...]
#   examples/slurm_ensemble.sh ens/runs.txt --partition=short -- --warmup 365 --behavioural 0.5
#
# It submits examples/slurm_postprocess.sh as a job array over the run directories that RUNS_FILE
# lists (relative entries in the list's own folder, as examples/make_model.py --ensemble writes
# runs.txt), and a job that runs once every task of the array has ended, whatever its status,
# and scores the ensemble with basinpost-report --ensemble REPORT_OPTION... in the folder of
# RUNS_FILE: ensemble.csv and ensemble.html are written there (an -o among the report options is
# taken in that folder too). It prints the scoring job's id on standard output.
#
# The scoring job's log, ensemble-JOBID.out beside RUNS_FILE, names the broken runs: the array's
# tasks that did not complete with the directories they could not post-process (a run whose
# basinpost failed may still hold the outputs of an earlier run), then basinpost-report's
# warnings for the runs it leaves out, which ensemble.csv also gives in its column problem. The
# tasks' logs are basinpost-ARRAYID_TASK.out beside RUNS_FILE.
#
# The SBATCH options (--partition, --account, --time, --output, ...) go to both jobs; the array's
# size is BASINPOST_TASKS (default 20, at most one task per run), not an --array option. The
# programs are BASINPOST (default basinpost) and BASINPOST_REPORT (default basinpost-report), the
# project name BASINPOST_PROJECT (default sh); like the rest of the environment they reach the
# jobs, which must see RUNS_FILE and the run directories at the same paths.
set -uo pipefail

me=slurm_ensemble.sh
fail() {
  echo "$me: $*" >&2
  exit 1
}

# Inside the scoring job: slurm_ensemble.sh --score ARRAYID RUNS_FILE [REPORT_OPTION...].
if [ "${1:-}" = --score ]; then
  [ $# -ge 3 ] || fail "usage: $me --score ARRAYID RUNS_FILE [REPORT_OPTION...]"
  array=$2
  list=$3
  shift 3
  cd -- "$(dirname -- "$list")" || fail "cannot enter the folder of $list"
  # The tasks that did not complete, with what they said about their runs; the records of
  # finished jobs stay with the controller for some minutes (MinJobAge), long enough for this.
  if records=$(scontrol show job --oneliner "$array" 2>&1); then
    while IFS= read -r record; do
      state=$(sed -n 's/.* JobState=\([^ ]*\).*/\1/p' <<<"$record")
      [ -n "$state" ] && [ "$state" != COMPLETED ] || continue
      task=$(sed -n 's/.* ArrayTaskId=\([^ ]*\).*/\1/p' <<<"$record")
      code=$(sed -n 's/.* ExitCode=\([^ ]*\).*/\1/p' <<<"$record")
      log=$(sed -n 's/.* StdOut=//p' <<<"$record" | sed 's/ [A-Za-z][A-Za-z]*=.*//')
      echo "$me: task $task of array $array ended $state (exit code $code); its log is $log" >&2
      [ -f "$log" ] && grep '^slurm_postprocess.sh: ' "$log" | sed 's/^/  /' >&2
    done <<<"$records"
  else
    echo "$me: the state of array $array is unknown: $records" >&2
  fi
  # basinpost-report reads the list itself, its entries in the list's folder.
  exec "${BASINPOST_REPORT:-basinpost-report}" --ensemble "$@" --runs "$(basename -- "$list")"
fi

command -v sbatch >/dev/null || fail "sbatch not found: run this where Slurm jobs are submitted"
[ $# -ge 1 ] && [ "${1:0:1}" != - ] ||
  fail "usage: $me RUNS_FILE [SBATCH_OPTION...] [-- REPORT_OPTION...]"
list=$1
shift
[ -f "$list" ] && [ -r "$list" ] || fail "$list: cannot read the list of run directories"
sbatch_options=()
while [ $# -gt 0 ] && [ "$1" != -- ]; do
  case $1 in
    -a | -a* | --array | --array=*)
      fail "$1: the array's size is set by BASINPOST_TASKS, not by an --array option" ;;
  esac
  sbatch_options+=("$1")
  shift
done
[ $# -eq 0 ] || shift
report_options=("$@")

folder=$(cd -- "$(dirname -- "$list")" && pwd) || fail "cannot enter the folder of $list"
list=$folder/$(basename -- "$list")
here=$(cd -- "$(dirname -- "${BASH_SOURCE[0]}")" && pwd)
[ -f "$here/slurm_postprocess.sh" ] || fail "$here/slurm_postprocess.sh: not found"

count=$(grep -c -v '^[[:space:]]*$' "$list")
[ "$count" -gt 0 ] || fail "$list lists no run directory"
tasks=${BASINPOST_TASKS:-20}
[[ $tasks =~ ^[1-9][0-9]*$ ]] || fail "BASINPOST_TASKS is \"$tasks\", not a number of tasks"
[ "$tasks" -le "$count" ] || tasks=$count

# The parsable answer is "id" or "id;cluster".
array=$(sbatch --parsable --chdir="$folder" --output=basinpost-%A_%a.out "${sbatch_options[@]}" \
  --array="0-$((tasks - 1))" "$here/slurm_postprocess.sh" "$list") ||
  fail "sbatch could not submit the array"
array=${array%%;*}
if ! job=$(sbatch --parsable --job-name=basinpost-ensemble --chdir="$folder" \
  --output=ensemble-%j.out "${sbatch_options[@]}" --dependency="afterany:$array" \
  "$here/$me" --score "$array" "$list" "${report_options[@]}"); then
  scancel "$array"
  fail "sbatch could not submit the scoring job; array $array is cancelled"
fi
job=${job%%;*}
echo "$me: array $array post-processes the $count runs of $list in $tasks tasks; job $job then" \
  "scores them in $folder" >&2
echo "$job"
