#!/bin/sh
# kestrane-cli lzw: known bytes both ways through files and pipes, and a
# clear refusal (one line, non-zero status) of each kind of bad use.
# Usage: lzw_cli_test.sh PATH_TO_KESTRANE_CLI
set -u
cli=$1
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

hex() { od -An -v -tx1 "$1" | tr -d ' \n'; }

printf '\000\000\000\000' >"$dir/zeros"
"$cli" lzw encode --flavour high --width 4 --height 1 "$dir/zeros" "$dir/zeros.lzw" || fail "encode high"
[ "$(hex "$dir/zeros.lzw")" = "800020400808" ] || fail "high stream is $(hex "$dir/zeros.lzw")"

printf '\022\022' | "$cli" lzw encode --flavour low --width 2 --height 2 - - >"$dir/low.lzw" || fail "encode low"
[ "$(hex "$dir/low.lzw")" = "000530081901" ] || fail "low stream is $(hex "$dir/low.lzw")"
"$cli" lzw decode --flavour low --width 2 --height 2 "$dir/low.lzw" - >"$dir/low.rows" || fail "decode low"
[ "$(hex "$dir/low.rows")" = "1212" ] || fail "low rows are $(hex "$dir/low.rows")"

# A larger image through both flavours (an odd row length in bytes, so rows carry padding).
awk 'BEGIN { for (i = 0; i < 3000; i++) printf "%c", (i * 7 % 13 == 0) ? 65 + i % 5 : 0 }' >"$dir/image"
for flavour in high low; do
  width=$([ $flavour = high ] && echo 75 || echo 150)
  "$cli" lzw encode --flavour $flavour --width $width --height 40 "$dir/image" "$dir/image.$flavour" &&
    "$cli" lzw decode --flavour $flavour --width $width --height 40 "$dir/image.$flavour" "$dir/back.$flavour" ||
    fail "$flavour round trip"
  cmp -s "$dir/image" "$dir/back.$flavour" || fail "$flavour round trip changed the rows"
done

"$cli" lzw --help >"$dir/help" && grep -q "usage: kestrane-cli lzw" "$dir/help" || fail "--help"

refused() {  # expected status, then the arguments
  expected=$1; shift
  "$cli" lzw "$@" >/dev/null 2>"$dir/err" </dev/null
  status=$?
  [ "$status" -eq "$expected" ] || fail "lzw $*: status $status, expected $expected"
  [ "$(wc -l <"$dir/err")" -eq 1 ] || fail "lzw $*: not one line on stderr: $(cat "$dir/err")"
}
refused 2 encode --flavour mid --width 4 --height 1 "$dir/zeros" "$dir/out"
refused 2 encode --flavour high --width 0 --height 1 "$dir/zeros" "$dir/out"
refused 2 encode --flavour high --width 4x --height 1 "$dir/zeros" "$dir/out"
refused 2 encode --flavour high --width 65533 --height 1 "$dir/zeros" "$dir/out"
refused 2 encode --flavour high --width 4 --height 65536 "$dir/zeros" "$dir/out"
refused 2 encode --flavour high --width 4 --height "$dir/zeros" "$dir/out"
refused 2 encode --flavour high --width 4 --height 1 "$dir/zeros"
refused 2 encode --flavour high --width 4 --height 1 --quiet "$dir/zeros" "$dir/out"
refused 2 squash --flavour high --width 4 --height 1 "$dir/zeros" "$dir/out"
refused 1 encode --flavour high --width 5 --height 1 "$dir/zeros" "$dir/out"
refused 1 encode --flavour high --width 4 --height 1 "$dir/missing" "$dir/out"
refused 1 encode --flavour high --width 4 --height 1 "$dir/zeros" "$dir/no/such/folder/out"
head -c 3 "$dir/zeros.lzw" >"$dir/cut.lzw"
refused 1 decode --flavour high --width 4 --height 1 "$dir/cut.lzw" "$dir/out"
printf '\000\015\377\377' >"$dir/bad.lzw"
refused 1 decode --flavour low --width 4 --height 1 "$dir/bad.lzw" "$dir/out"

[ "$failures" -eq 0 ] && echo "lzw_cli_test: all passed"
[ "$failures" -eq 0 ]
