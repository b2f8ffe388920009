#!/usr/bin/env bash
# Usage: Messages.sh CASE DEMO_CHAIN FENWOCK_HOST
# The host's last line and exit status for what a user runs into, one case a run. Exit 77: the
# case cannot be set up on this machine, and the line before says why.
set -euo pipefail
case=$1 tool=$2 host=$3
scratch=$(mktemp -d "${TMPDIR:-/tmp}/fenwock-host-test.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
chain=$scratch/Docs

# expect STATUS TEXT COMMAND...: the command exits with STATUS and its output holds TEXT.
expect() {
  local want=$1 text=$2 status=0 output
  output=$("${@:3}" 2>&1 </dev/null) || status=$?
  if [[ $status != "$want" || $output != *"$text"* ]]; then
    printf 'wanted exit status %s and "%s"; got %s:\n%s\n' "$want" "$text" "$status" "$output"
    exit 1
  fi
}

files() { mapfile -t files < <("$tool" files "$chain"); }

case $case in
  missing-file)
    expect 1 "error: no image file at $scratch/no/a.tvd; check the path" \
      "$host" merge --kind 2 --begin "$scratch/no/a.tvd" --end "$scratch/no/b.tvd"
    expect 2 "unknown image kind 'paper'" "$host" merge --kind paper --auto "$scratch/a.tvd"
    ;;
  nothing-to-merge)
    "$tool" make "$chain"
    files
    "$host" merge --kind file --quiet --begin "${files[1]}" --end "${files[5]}" >/dev/null
    files  # a full version and one incremental: nothing to merge but the first full version
    expect 1 "error: nothing to merge: the chain holds too few versions beside its first full" \
      "$host" merge --kind file --quiet --auto "${files[1]}" --keep-first-full
    "$host" merge --kind file --quiet --auto "${files[1]}" >/dev/null
    files
    expect 1 "error: nothing to merge: the chain holds too few versions (result" \
      "$host" merge --kind file --quiet --auto "${files[0]}"
    ;;
  storage-full)
    # A merge of 25 MiB of versions on a file system with 8 MiB free, in a mount namespace of its
    # own so that nothing stays mounted.
    if ! unshare --map-root-user --mount true 2>/dev/null; then
      echo "skipped: no mount namespace to make a small file system in (unshare refused)"
      exit 77
    fi
    "$tool" make "$scratch/made/Docs"
    mkdir "$scratch/small"
    export tool host scratch
    unshare --map-root-user --mount bash -c '
      set -euo pipefail
      mount -t tmpfs -o size=40m tmpfs "$scratch/small"
      cp -a "$scratch/made/Docs" "$scratch/small/"
      mapfile -t files < <("$tool" files "$scratch/small/Docs")
      status=0
      output=$("$host" merge --kind file --begin "${files[0]}" --end "${files[2]}" 2>&1 \
        </dev/null) || status=$?
      last=${output##*$'"'"'\n'"'"'}
      want="error: no space left on $scratch/small/Docs (need about 25 MiB, 8 MiB free)"
      if [[ $status != 1 || $last != "$want"* ]]; then
        printf "wanted exit status 1 and a last line \"%s\"; got %s:\n%s\n" "$want" "$status" \
          "$output"
        exit 1
      fi
      "$tool" files "$scratch/small/Docs" | wc -l | grep -qx 6  # rolled back, whole'
    ;;
  storage-limit)
    # A limit below the size of a later file that the merge rewrites in place.
    "$tool" make "$chain"
    "$tool" snapshot "$chain" "$scratch/before"
    files
    expect 1 "error: no room under the storage limit of 5000000 bytes" "$host" merge --kind file \
      --quiet --storage-limit 5000000 --begin "${files[0]}" --end "${files[1]}"
    "$tool" check "$chain" "$scratch/before" >/dev/null
    ;;
  failed-roll-back)
    # Once the old files are set aside the merge is finished, and a folder where the merged image
    # is to take its name stops that within the call: the last line says to recover.
    # The watch sees the phase only after the host wrote it; on a loaded machine the host may
    # have given the merged image its name by then, and the folder cannot be planted (125): such a
    # try is made again on a new chain.
    blocker=$chain/Docs_20250104_Full_v1.tvd
    for try in 1 2 3 4 5; do
      rm -rf "$chain" "$scratch/before"
      "$tool" make "$chain"
      "$tool" snapshot "$chain" "$scratch/before"
      files
      status=0
      output=$("$tool" hold "$chain" 5 "mkdir '$blocker' 2>/dev/null" "$host" merge --kind file \
        --begin "${files[0]}" --end "${files[2]}" 2>&1 </dev/null) || status=$?
      [[ $status == 125 && ! -d $blocker ]] || break
    done
    want="error: the merge could not be rolled back or finished; once the cause is gone, run:"
    want+=" fenwock-host recover $chain"
    if [[ $status != 1 || ${output##*$'\n'} != "$want" ]]; then
      printf 'wanted exit status 1 and a last line "%s"; got %s:\n%s\n' "$want" "$status" "$output"
      exit 1
    fi
    rmdir "$blocker"
    "$host" recover "$chain" >/dev/null
    "$tool" check "$chain" "$scratch/before" 1 3 >/dev/null
    ;;
  log-elsewhere)
    # An installed tree where the logs beside the program cannot be written: here they are
    # folders of those names, which no user can append to.
    cp -a "$(dirname "$host")" "$scratch/bin"
    for log in Wextal.log fenwock-user.log; do
      rm -rf "$scratch/bin/$log"
      mkdir "$scratch/bin/$log"
    done
    "$tool" make "$chain"
    files
    XDG_STATE_HOME=$scratch/state "$scratch/bin/fenwock-host" merge --kind file --quiet \
      --begin "${files[0]}" --end "${files[1]}" >/dev/null
    for log in Wextal.log fenwock-user.log; do
      [[ -s $scratch/state/fenwock/$log ]] || { echo "no $log in the user's state folder"; exit 1; }
    done
    ;;
  help)
    expect 0 'or where it may not write there, to $XDG_STATE_HOME/fenwock' "$host" --help
    expect 0 "to the version just after this file's" "$host" merge --help
    ;;
  *) echo "no such case: $case"; exit 2 ;;
esac
