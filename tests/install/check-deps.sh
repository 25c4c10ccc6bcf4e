#!/usr/bin/env bash
# scripts/deps against stub package tools on PATH that record their calls:
# a first run installs what is missing (apt-get update and install, waiting
# for the dpkg lock), a second run makes one dpkg query and calls no apt-get,
# and a dpkg lock that another package manager keeps ends in a clear message.
#   check-deps.sh SOURCE_DIR
set -euo pipefail
source_dir=$(cd "$1" && pwd)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
fail() { echo "deps check: $*" >&2; exit 1; }

# A copy of the script beside an oracle folder that is already set up.
mkdir -p "$scratch/tree/scripts/oracle/node_modules/mdb-reader" "$scratch/bin"
cp "$source_dir/scripts/deps" "$scratch/tree/scripts/deps"
touch "$scratch/tree/scripts/oracle/package-lock.json"
touch -d '+1 minute' "$scratch/tree/scripts/oracle/node_modules/.package-lock.json"

export STUB_CALLS=$scratch/calls STUB_MISSING=$scratch/missing
cat >"$scratch/bin/dpkg-query" <<'STUB'
#!/usr/bin/env bash
echo "dpkg-query $*" >>"$STUB_CALLS"
for a in "$@"; do
  [[ $a == -* ]] && continue
  if grep -qx -- "$a" "$STUB_MISSING" 2>/dev/null; then echo "un $a"; else echo "ii $a"; fi
done
STUB
cat >"$scratch/bin/apt-get" <<'STUB'
#!/usr/bin/env bash
echo "apt-get $*" >>"$STUB_CALLS"
if [[ -n ${STUB_LOCKED:-} ]]; then
  echo "E: Could not get lock /var/lib/dpkg/lock-frontend. It is held by process 4242 (apt-get)" >&2
  exit 100
fi
# install takes the packages off the missing list
if [[ " $* " == *" install "* ]]; then
  for a in "$@"; do [[ $a == -* ]] || sed -i "/^$a\$/d" "$STUB_MISSING"; done
fi
STUB
printf '#!/usr/bin/env bash\necho "sudo $*" >>"$STUB_CALLS"\nexec "$@"\n' >"$scratch/bin/sudo"
printf '#!/bin/sh\necho "npm $*" >>"$STUB_CALLS"\n' >"$scratch/bin/npm"
printf '#!/bin/sh\n' >"$scratch/bin/node"
chmod +x "$scratch/bin/"*
run() { PATH="$scratch/bin:$PATH" "$scratch/tree/scripts/deps" >"$scratch/out" 2>"$scratch/err"; }

# First run: two packages missing.
printf 'mdbtools\nlintian\n' >"$STUB_MISSING"
: >"$STUB_CALLS"
run || fail "the first run failed: $(cat "$scratch/err")"
[[ $(grep -c '^dpkg-query' "$STUB_CALLS") -eq 1 ]] || fail "the first run asked dpkg more than once: $(cat "$STUB_CALLS")"
grep -q '^apt-get -o DPkg::Lock::Timeout=[0-9]* update' "$STUB_CALLS" || fail "no apt-get update waiting for the lock: $(cat "$STUB_CALLS")"
grep -q '^apt-get -o DPkg::Lock::Timeout=[0-9]* install .* mdbtools lintian$' "$STUB_CALLS" \
  || fail "apt-get install was not asked for exactly the missing packages: $(cat "$STUB_CALLS")"
! grep -q '^npm' "$STUB_CALLS" || fail "npm ran although the oracle is set up"

# Second run: everything is installed now.
: >"$STUB_CALLS"
run || fail "the second run failed: $(cat "$scratch/err")"
[[ $(cat "$STUB_CALLS") == "dpkg-query "* && $(wc -l <"$STUB_CALLS") -eq 1 ]] \
  || fail "the second run made more than one dpkg query: $(cat "$STUB_CALLS")"
[[ ! -s $scratch/out && ! -s $scratch/err ]] || fail "the second run printed: $(cat "$scratch/out" "$scratch/err")"

# A dpkg lock that is not released in time.
printf 'mdbtools\n' >"$STUB_MISSING"
: >"$STUB_CALLS"
status=0
STUB_LOCKED=1 QUORLIN_DEPS_LOCK_WAIT=7 run || status=$?
[[ $status -ne 0 ]] || fail "a locked dpkg did not end the run with an error"
grep -q 'held the dpkg lock for more than 7 seconds' "$scratch/err" || fail "no clear message on a locked dpkg: $(cat "$scratch/err")"
grep -q 'DPkg::Lock::Timeout=7 ' "$STUB_CALLS" || fail "apt-get was not told to wait for the lock: $(cat "$STUB_CALLS")"
echo "deps check: one dpkg query and no apt-get once installed; a locked dpkg is named"
