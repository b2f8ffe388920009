#!/usr/bin/env bash
# Usage: OneMergeAtATime.sh DEMO_CHAIN FENWOCK_HOST
# Two processes in one folder. The first is held at a point of its merge or recovery while the
# second runs: the second is turned away at once, changes nothing and says that a retry is safe;
# the first then ends as it would have alone, and the chain is merged once or untouched.
set -euo pipefail
tool=$1 host=$2
scratch=$(mktemp -d "${TMPDIR:-/tmp}/fenwock-host-test.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
"$tool" make "$scratch/made"
"$tool" snapshot "$scratch/made" "$scratch/before"
"$tool" make "$scratch/made-mail" Mail
"$tool" snapshot "$scratch/made-mail" "$scratch/before-mail"
touch "$scratch/failures"
n=0

fail() {
  echo "$case: $*" | tee -a "$scratch/failures"
}

# Each case has a folder of its own, so that the slow reading of the outcome runs beside the next.
begin_case() {
  case=$1
  n=$((n + 1))
  chain=$scratch/$n/Docs
  mkdir "$scratch/$n"
  fresh
}

fresh() {
  rm -rf "$chain"
  cp -a "$scratch/made" "$chain"
  mapfile -t files < <("$tool" files "$chain")
}

merge() { echo "$host" merge --kind file --quiet --begin "${files[$1]}" --end "${files[$2]}"; }

# Whether the chain is as EXPECT says: "B E" for versions B to E merged (and "B E --or-untouched"
# when it may also be untouched), or "untouched"; and only the versions' files are left.
judge() {
  local chain=$1 expect=$2 case=$3 strays
  # A second backup in the folder is judged on its own, and has to be untouched.
  if compgen -G "$chain/Mail_*" >/dev/null; then
    mkdir "$chain-mail"
    mv "$chain"/Mail_* "$chain-mail"
    "$tool" check "$chain-mail" "$scratch/before-mail" >/dev/null || fail "Mail is not untouched"
  fi
  if [[ $expect == untouched ]]; then expect=; fi
  "$tool" check "$chain" "$scratch/before" $expect >/dev/null || fail "not ${2/#[0-9]*/merged as $2}"
  strays=$(find "$chain" -mindepth 1 ! -name '*.tvd' -printf '%P ')
  [[ -z $strays ]] || fail "left in the folder: $strays"
}

# Holds FIRST at POINT while SECOND runs; checks what the second said and did, then the chain.
# The first runs at a low priority, so that on a loaded machine the watch sees a short phase
# before the first has left it; when it left it all the same, SETUP makes the folder anew for
# another try.
meet() {
  local setup=$1 point=$2 first=$3 second=$4 expect=$5 outcome status
  for _ in 1 2 3 4 5; do
    status=0
    outcome=$("$tool" meet "$chain" "$point" nice -n 19 $first -- $second 2>"$scratch/said") ||
      status=$?
    [[ $status == 1 ]] || break
    $setup
  done
  if [[ $status != 0 ]]; then
    fail "the meeting did not take place: $(tail -1 "$scratch/said")"
    return
  fi
  [[ $outcome == "first 0 second 1 unchanged" ]] || fail "$outcome"
  grep -q "another merge is running in .*a retry is safe" "$scratch/said" ||
    fail "the second said: $(tail -1 "$scratch/said")"
  (renice -n 19 $BASHPID >/dev/null && judge "$chain" "$expect" "$case") &
}

# A merge of versions 2 and 3, met by another merge of them, by a merge of a later range and by
# a recovery: before its first phase, while it rewrites a later image, once it has set the merged
# files aside, and once it has begun to finish.
for point in task 2 4 5; do
  for second in same later recover; do
    begin_case "merge held at $point, then $second"
    case $second in
      same) other=$(merge 1 2) ;;
      later) other=$(merge 3 4) ;;
      recover) other="$host recover --quiet $chain" ;;
    esac
    meet fresh "$point" "$(merge 1 2)" "$other" "2 3"
  done
done

# The other order: a recovery of a merge killed in its fourth phase, met by a merge and by a
# second recovery. The killed holder's lock died with it, so the recovery gets the folder at once.
# On a loaded machine the kill may land in the fifth phase, which the recovery finishes.
killed() {
  for _ in 1 2 3 4 5; do
    fresh
    "$tool" cut "$chain" 4 $(merge 1 2) 2>/dev/null && return
  done
  fail "the merge to recover was never killed in its fourth phase"
}
for second in merge recover; do
  begin_case "recovery held, then $second"
  killed
  case $second in
    merge) other=$(merge 3 4) ;;
    recover) other="$host recover --quiet $chain" ;;
  esac
  meet killed locked "$host recover --quiet $chain" "$other" "2 3 --or-untouched"
done

# Two backups of different names in one folder are still one folder: they take turns.
with_mail() {
  fresh
  cp -a "$scratch/made-mail/." "$chain"
}
mapfile -t mails < <("$tool" files "$scratch/made-mail")
begin_case "a merge of Docs held, then one of Mail"
with_mail
mail="$host merge --kind file --quiet --begin ${mails[1]/#$scratch\/made-mail/$chain}"
meet with_mail 4 "$(merge 1 2)" "$mail --end ${mails[2]/#$scratch\/made-mail/$chain}" "2 3"

wait
[[ ! -s $scratch/failures ]]
