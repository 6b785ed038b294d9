#!/usr/bin/env bash
# Both sides of a stack of three sheets through a feeder that scans one side
# at a time, with the real brevalto-pro driven by keys alone (xdotool) on a
# private Xvfb display under openbox:
#
#   File > Sca&n (Alt+F, N) scans the fronts into one PDF document; File >
#   Scan bac&k sides (Alt+F, K) asks to turn the stack over, Enter answers
#   OK, and the backs are scanned and each put after its front.
#
# The scanner is the fake SANE backend of tests/fakesane, taught a feeder of
# three sheets that says "no documents" after the last one and then gives the
# stack turned over: the backs, the last sheet's first. Each sheet side comes
# out shorter than the one before it by 20 lines (sheet s: front 2s-1, back
# 2s), so the page heights tell the order: the document must be 1F 1B 2F 2B
# 3F 3B. Page heights rather than a drawn mark, because they survive the
# grey pages' JPEG coding exactly and pdfimages reads them without any
# decoding. Checked with pdfinfo, pdfimages and qpdf; the fronts' pictures
# must be byte for byte those of the first scan.
#
# Usage: scan-back-sides.sh <brevalto-pro> <fake backend's folder> [screenshot folder]
set -uo pipefail
exe=$1
fakelib=$2
shots=${3:-}

for tool in qpdf pdfinfo pdfimages cmp; do
  command -v "$tool" >/dev/null || { echo "FAILED: $tool is not installed (see tools/setup.sh)"; exit 1; }
done

# shellcheck source=tests/screen/screen-lib.sh
. "$(dirname "$0")/../screen/screen-lib.sh"
start_display openbox

# Only the fake backend, with its feeder of three sheets.
echo fake >"$SANE_CONFIG_DIR/dll.conf"
export LD_LIBRARY_PATH=$fakelib${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}
export FAKESANE_CONF=$work/fake.conf
cat >"$FAKESANE_CONF" <<CONF
device fake:duplex|Quellmark|Sheet Feeder
sources Flatbed|ADF Front
feeder 3
mark-lines 20
log $work/fake.log
CONF

dest=$work/scans
mkdir -p "$dest"
# The feeder, grey at 75 dpi, PDF documents, no blank pages left out.
cat >"$conf" <<CONF
[General]
Save=1
ADF=1
Duplex=0
Mode=1
Resolution=0
Format=3
FileName=letter
Destination=$dest
SkipBlank=0
Searchable=0
CONF

pdfs() { find "$dest" -maxdepth 1 -type f -name '*.pdf' -printf '%f\n' | sort; }
pages_of() { pdfinfo "$1" 2>/dev/null | sed -n 's/^Pages: *//p'; }
# The height in pixels of each page's picture, in page order.
heights() { pdfimages -list "$1" 2>/dev/null | awk 'NR > 2 { printf "%s ", $5 }'; }
sides() { grep -c '^sheet ' "$work/fake.log" 2>/dev/null; }

began=$(date +%s)

step=01-fronts
start_program
focus_main
keys_menu alt+f n  # File > Sca&n
wait_for 30 '[ "$(pdfs | grep -c .)" -eq 1 ] && [ "$(pages_of "$dest/$(pdfs)")" = 3 ] && grep -q "^no docs" "$work/fake.log"' ||
  fail "the fronts never made a document of 3 pages: $(pdfs) $(cat "$work/fake.log" 2>/dev/null | tr '\n' ' ')"
doc="$dest/$(pdfs)"
sleep 1  # the job ends: the list and the menu follow
shot "$step"
mkdir -p "$work/fronts" "$work/after"
pdfimages -all "$doc" "$work/fronts/p" || fail "pdfimages could not read $doc"
fronts_heights=$(heights "$doc")

step=02-question
focus_main
keys_menu alt+f k  # File > Scan bac&k sides
wait_for 10 '[ -n "$(window "^Scan back sides$")" ]' || fail "Scan back sides asked nothing (is it offered?)"
shot "$step"
xdotool key Return  # OK: the stack is turned over and back in the feeder

step=03-backs
wait_for 30 '[ "$(pages_of "$doc")" = 6 ]' || fail "the document never got its 6 pages: it has $(pages_of "$doc")"
wait_for 10 '[ "$(sides)" -eq 6 ]' || fail "the scanner fed $(sides) sheet sides, not 6"
sleep 1
shot "$step"

check=$(qpdf --check "$doc" 2>&1) || fail "qpdf finds $doc damaged: $(echo "$check" | tail -n 5)"
got=$(heights "$doc")
read -r -a h <<<"$got"
[ "${#h[@]}" -eq 6 ] || fail "the document holds ${#h[@]} pictures, not 6: $got"
# 1F 1B 2F 2B 3F 3B: each 20 lines shorter than the one before.
for i in 1 2 3 4 5; do
  [ $((h[i - 1] - h[i])) -eq 20 ] || fail "the pages are not in the order 1F 1B 2F 2B 3F 3B: heights $got"
done
[ "$fronts_heights" = "${h[0]} ${h[2]} ${h[4]} " ] ||
  fail "the fronts were $fronts_heights, in the document they are ${h[0]} ${h[2]} ${h[4]}"
pdfimages -all "$doc" "$work/after/p" || fail "pdfimages could not read $doc"
fronts=("$work"/fronts/*)
after=("$work"/after/*)
for i in 0 1 2; do
  cmp -s "${fronts[i]}" "${after[$((2 * i))]}" || fail "the picture of front $((i + 1)) changed"
done
# One document: the backs' own went to the trash once they were in it.
[ "$(pdfs | grep -c .)" -eq 1 ] || fail "more than one document in the destination: $(pdfs)"
order=$(sed -n 's/^sheet \([0-9]\) \(front\|back\)$/\1\2/p' "$work/fake.log" | tr '\n' ' ')
[ "$order" = "1front 2front 3front 3back 2back 1back " ] || fail "the scanner fed the sides as $order"

step=04-exit
end_program
echo "1F 1B 2F 2B 3F 3B in $(basename "$doc"): picture heights $got, fronts unchanged, qpdf --check passed ($(($(date +%s) - began)) s)"
