#!/bin/sh
# Two quorlin-glossary appends on one glossary at once, many times over: every
# append that reports success must have its rows in the file afterwards.
#
#   bench/append_stress.sh TOOL [TRIALS [ROWS]]
#
# TOOL is the quorlin-glossary program, TRIALS the number of trials (400),
# ROWS the rows each append adds (20000). Prints one line per 100 trials and
# a summary; exits 1 when any row was lost or a count is off.
set -eu
tool=$1
trials=${2:-400}
rows=${3:-20000}
work=$(mktemp -d "${TMPDIR:-/tmp}/quorlin-stress.XXXXXX")
trap 'rm -rf "$work"' EXIT INT TERM

for who in a b; do
    {
        echo "names,Key,Link"
        awk -v n="$rows" -v who="$who" 'BEGIN { for (i = 0; i < n; i++) printf "%s,term %d,https://example.invalid/%s/%d\n", who, i, who, i }'
    } > "$work/$who.csv"
done

both=0 one=0 none=0 lost=0 trial=0
while [ "$trial" -lt "$trials" ]; do
    trial=$((trial + 1))
    g="$work/g.dll"
    rm -f "$g"
    "$tool" --no-password create "$g"
    "$tool" --no-password append "$g" < "$work/a.csv" > /dev/null
    "$tool" --no-password append "$g" < "$work/a.csv" > "$work/out.a" 2> "$work/err.a" &
    pa=$!
    "$tool" --no-password append "$g" < "$work/b.csv" > "$work/out.b" 2> "$work/err.b" &
    pb=$!
    sa=0 sb=0
    wait "$pa" || sa=$?
    wait "$pb" || sb=$?
    ok=0
    [ "$sa" -eq 0 ] && ok=$((ok + 1))
    [ "$sb" -eq 0 ] && ok=$((ok + 1))
    case $ok in 2) both=$((both + 1)) ;; 1) one=$((one + 1)) ;; *) none=$((none + 1)) ;; esac
    expected=$((rows * (1 + ok)))
    # One header line, then one line per row (no field holds a line break).
    lines=$("$tool" --no-password dump "$g" | wc -l)
    got=$((lines - 1))
    if [ "$got" -lt "$expected" ]; then
        lost=$((lost + expected - got))
        echo "trial $trial: $got rows, expected $expected (statuses $sa $sb)" >&2
        cat "$work/err.a" "$work/err.b" >&2
    elif [ "$got" -ne "$expected" ]; then
        echo "trial $trial: $got rows, expected $expected" >&2
        lost=$((lost + got - expected))
    fi
    if [ $((trial % 100)) -eq 0 ]; then
        echo "after $trial trials: both appends succeeded $both, one refused $one, both refused $none, lost rows $lost"
    fi
done
echo "trials $trials, rows per append $rows: both appends succeeded $both, one refused $one, both refused $none, lost rows $lost"
[ "$lost" -eq 0 ]
