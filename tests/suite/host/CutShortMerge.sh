#!/usr/bin/env bash
# Usage: CutShortMerge.sh DEMO_CHAIN FENWOCK_HOST
# A merge killed once its old files are set aside under other names: a new merge of the same files
# says to recover, not that a file is missing, and changes nothing; the recovery then finishes it.
set -euo pipefail
tool=$1 host=$2
scratch=$(mktemp -d "${TMPDIR:-/tmp}/fenwock-host-test.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
chain=$scratch/Docs

"$tool" make "$chain"
"$tool" snapshot "$chain" "$scratch/before"
mapfile -t files < <("$tool" files "$chain")
merge=(merge --kind file --begin "${files[1]}" --end "${files[2]}")

"$tool" cut "$chain" 5 "$host" "${merge[@]}" >/dev/null
[[ ! -e ${files[1]} ]] || { echo "the killed merge left ${files[1]} where it was"; exit 1; }

status=0
output=$("$host" "${merge[@]}" 2>&1) || status=$?
if [[ $status != 1 || $output != *"was cut short; nothing was changed. Run: fenwock-host recover"* ]]
then
  echo "exit status $status: $output"
  exit 1
fi

"$host" recover "$chain" >/dev/null
"$tool" check "$chain" "$scratch/before" 2 3
