#!/bin/bash
# Post-processes the run directories of an ensemble on a Slurm cluster as a job array: every
# array task runs basinpost in its share of the directories listed in RUNS_FILE (one a line, as
# examples/make_model.py --ensemble writes runs.txt), and a job that waits for the array scores
# the ensemble:
#
#   array=$(sbatch --parsable --array=0-19 examples/slurm_postprocess.sh runs.txt)
#   sbatch --dependency=afterok:$array --wrap 'basinpost-report --ensemble $(cat runs.txt)'
#
# Task k of n takes lines k+1, k+1+n, k+1+2n, ... of the list (k counts the tasks of the array
# from 0, whatever its first index and step), so that each directory is post-processed by exactly
# one task. A directory in which basinpost fails is named on standard error and in its
# basinpost.log, and the task then ends with status 1; basinpost-report --ensemble later names it
# too. BASINPOST (default basinpost) is the program, BASINPOST_PROJECT (default sh) the project
# name it is given.
#SBATCH --job-name=basinpost
#SBATCH --cpus-per-task=1
#SBATCH --time=01:00:00
#SBATCH --output=basinpost-%A_%a.out
set -uo pipefail

list=${1:?usage: sbatch --array=0-N slurm_postprocess.sh RUNS_FILE}
program=${BASINPOST:-basinpost}
project=${BASINPOST_PROJECT:-sh}
id=${SLURM_ARRAY_TASK_ID:?not a task of a job array (sbatch --array)}
first=${SLURM_ARRAY_TASK_MIN:-0}
step=${SLURM_ARRAY_TASK_STEP:-1}
tasks=${SLURM_ARRAY_TASK_COUNT:-1}
task=$(((id - first) / step))

status=0
line=0
while IFS= read -r dir || [ -n "$dir" ]; do
  [ -n "$dir" ] || continue
  if [ $((line % tasks)) -eq "$task" ]; then
    # basinpost writes its console to basinpost.log and its warnings to standard error.
    if ! (cd "$dir" && echo "$project" | "$program" >basinpost.log); then
      echo "slurm_postprocess.sh: basinpost failed in $dir" >&2
      status=1
    fi
  fi
  line=$((line + 1))
done <"$list"
exit $status
