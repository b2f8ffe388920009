# Sourced by the other scripts: moves to the project's root and offers `need_packages`.

set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."

# Installs those of the given Debian packages that are missing.
need_packages() {
  local package missing=() as_root=()
  if ! command -v dpkg-query >/dev/null; then
    echo "note: not a Debian system; assuming these are installed: $*" >&2
    return
  fi
  for package in "$@"; do
    [[ $(dpkg-query -W -f='${db:Status-Status}' "$package" 2>/dev/null) == installed ]] ||
      missing+=("$package")
  done
  ((${#missing[@]})) || return 0

  ((EUID == 0)) || as_root=(sudo)
  echo "Installing ${missing[*]} through apt-get${as_root:+, with sudo (it may ask for your password)}" >&2
  "${as_root[@]}" apt-get update -qq
  # Without apt-utils, debconf says for each package that it delays the configuration: no news.
  "${as_root[@]}" env DEBIAN_FRONTEND=noninteractive \
    apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null \
    2> >(grep -v '^debconf: delaying package configuration' >&2)
}

# Says why each test of the last ctest run in this build folder was skipped, which ctest does not.
report_skipped() {
  local log
  for log in "$1"/Testing/Temporary/LastTest*.log; do
    [[ -e $log ]] || continue
    # Programs under Wine end their lines with CR LF.
    awk '{ sub(/\r$/, "") }
         /^[0-9]+\/[0-9]+ Testing: / { name = $3 }
         /: Skipped$/ { getline; sub(/\r$/, ""); print "skipped " name ": " $0 }
         /^skipped: / { print "skipped " name ": " substr($0, 10) }' "$log" >&2
  done
}
