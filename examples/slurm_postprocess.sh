#!/bin/bash
# Post-processes the run directories of an ensemble on a Slurm cluster as a job array: every
# array task runs basinpost in its share of the directories listed in RUNS_FILE (one a line, as
# examples/make_model.py --ensemble writes runs.txt). examples/slurm_ensemble.sh submits it
# together with the job that scores the ensemble; alone it is
#
#   sbatch --array=0-19 examples/slurm_postprocess.sh ens/runs.txt
#
# A relative entry of the list is a directory in the list's own folder (run001 in ens/runs.txt
# is ens/run001), an absolute one stands for itself, so the array may be submitted from any
# directory. Task k of n takes lines k+1, k+1+n, k+1+2n, ... of the list (k counts the tasks of
# the array from 0, whatever its first index and step), so that each directory is post-processed
# by exactly one task; the array's indices must therefore be evenly spaced (--array=A-B or
# A-B:S, with or without %LIMIT), and the script refuses to run outside an array or in one whose
# tasks it cannot count. A directory that cannot be entered, or in which basinpost fails, is
# named on standard error (basinpost's console stays in its basinpost.log), and the task then
# ends with status 1 after the rest of its share. BASINPOST (default basinpost) is the program,
# BASINPOST_PROJECT (default sh) the project name it is given.
#SBATCH --job-name=basinpost
#SBATCH --cpus-per-task=1
#SBATCH --time=01:00:00
#SBATCH --output=basinpost-%A_%a.out
set -uo pipefail

me=slurm_postprocess.sh
fail() {
  echo "$me: $*" >&2
  exit 1
}

[ $# -eq 1 ] || fail "usage: sbatch --array=0-N $me RUNS_FILE"
list=$1
[ -f "$list" ] && [ -r "$list" ] || fail "$list: cannot read the list of run directories"
case $list in
  */*) base=${list%/*} ;;
  *) base=. ;;
esac
[ -n "$base" ] || base=/

program=${BASINPOST:-basinpost}
project=${BASINPOST_PROJECT:-sh}
# A program given by a relative path is found from here, before the tasks change directory.
case $program in
  /*) ;;
  */*) program=$PWD/$program ;;
esac
command -v "$program" >/dev/null || fail "$program: no such program (BASINPOST names it)"

# The array's shape, as Slurm gives it to every task. Without it a task cannot know its share:
# taking the whole list, or none of it, would post-process runs twice or not at all.
for name in SLURM_ARRAY_TASK_ID SLURM_ARRAY_TASK_MIN SLURM_ARRAY_TASK_MAX SLURM_ARRAY_TASK_STEP \
  SLURM_ARRAY_TASK_COUNT; do
  value=${!name:-}
  [[ $value =~ ^[0-9]+$ ]] ||
    fail "$name is ${value:+\"$value\"}${value:-not set}: submit this script as a job array" \
      "(sbatch --array=0-N $me RUNS_FILE)"
done
id=$SLURM_ARRAY_TASK_ID
first=$SLURM_ARRAY_TASK_MIN
last=$SLURM_ARRAY_TASK_MAX
step=$SLURM_ARRAY_TASK_STEP
tasks=$SLURM_ARRAY_TASK_COUNT
if [ "$step" -eq 0 ] || [ "$tasks" -eq 0 ] || [ "$id" -lt "$first" ] ||
  [ $(((id - first) % step)) -ne 0 ] || [ $((first + (tasks - 1) * step)) -ne "$last" ]; then
  fail "task $id of an array of $tasks tasks from $first to $last in steps of $step: the" \
    "indices are not evenly spaced, so the tasks cannot share the list (use --array=A-B or A-B:S)"
fi
task=$(((id - first) / step))

status=0
line=0
while IFS= read -r dir || [ -n "$dir" ]; do
  line=$((line + 1))
  dir=${dir%$'\r'}
  [ -n "$dir" ] || continue
  [ $(((line - 1) % tasks)) -eq "$task" ] || continue
  case $dir in
    /*) path=$dir ;;
    *) path=$base/$dir ;;
  esac
  if [ ! -e "$path" ]; then
    echo "$me: $path (line $line of $list): no such run directory" >&2
    status=1
  elif [ ! -d "$path" ]; then
    echo "$me: $path (line $line of $list): not a directory" >&2
    status=1
  elif ! (cd -- "$path" 2>/dev/null); then
    echo "$me: $path (line $line of $list): cannot enter the run directory" >&2
    status=1
  else
    # basinpost writes its console to basinpost.log and its warnings to standard error.
    (cd -- "$path" && echo "$project" | "$program" >basinpost.log)
    code=$?
    if [ $code -ne 0 ]; then
      echo "$me: basinpost failed in $path (exit status $code; its console is in" \
        "$path/basinpost.log)" >&2
      status=1
    fi
  fi
done <"$list"
exit $status
