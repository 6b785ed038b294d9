#!/usr/bin/env bash
# The program killed (SIGKILL: no handler, no cleanup, as a crash, a power
# cut of the program alone or the session's kill after the logout's grace
# time) at random moments of a feeder batch into one searchable PDF document.
#
# brevalto-pro runs under Xvfb and openbox with SANE's test backend (its
# feeder holds ten sheets), scanning grey at 75 dpi with text recognition on,
# and is killed once per run. After each kill:
#   - the run's document, if there is one, passes `qpdf --check`;
#   - it holds at least every page the program had listed or added to it by
#     then, as its "brevalto.pages" log lines on stderr tell.
# After the last run the program starts once more: the killed runs' page
# copies and unfinished staged files are gone, and a normal exit leaves
# nothing of its own in the temporary folder.
#
# The kill moments come from a fixed seed, printed first; set
# BREVALTO_CRASH_SEED to repeat or vary them.
#
# Usage: kill-during-feeder-job.sh <brevalto-pro> [runs]
set -uo pipefail
exe=$1
runs=${2:-20}

for tool in qpdf pdfinfo; do
  command -v "$tool" >/dev/null || { echo "FAILED: $tool is not installed (see tools/setup.sh)"; exit 1; }
done

# shellcheck source=tests/screen/screen-lib.sh
. "$(dirname "$0")/../screen/screen-lib.sh"
start_display openbox

seed=${BREVALTO_CRASH_SEED:-20261213}
RANDOM=$seed
echo "random seed $seed (BREVALTO_CRASH_SEED=$seed gives the same kill moments)"

# The virtual scanner takes its time over each sheet, as a real one does, so
# that kills land while pages still arrive as well as while their text is
# recognised.
echo "read-delay true" >>"$SANE_CONFIG_DIR/test.conf"
echo "read-delay-duration ${BREVALTO_CRASH_READ_DELAY_US:-5000}" >>"$SANE_CONFIG_DIR/test.conf"

dest=$work/scans
mkdir -p "$dest"
# A user who keeps the choices: the feeder, grey at 75 dpi, searchable PDF.
cat >"$conf" <<CONF
[General]
Save=1
ADF=1
Duplex=0
Mode=1
Resolution=0
Format=3
FileName=crash
Destination=$dest
SkipBlank=0
Searchable=1
RecognitionLanguage=eng
CONF

# The pages' log lines, as "brevalto.pages: page <n> in <path>".
pattern='%{category}: %{message}'

# The latest kill can come this long after File > Scan: the batch takes about
# half of it, its text the rest.
window_ms=${BREVALTO_CRASH_WINDOW_MS:-6000}

pdfs() { find "$dest" -maxdepth 1 -type f -name '*.pdf' -printf '%f\n' | sort; }
pdf_pages() { pdfinfo "$1" 2>/dev/null | sed -n 's/^Pages: *//p'; }

began=$(date +%s)
killed_during_text=0 reported_runs=0
for ((run = 1; run <= runs; run++)); do
  step="run $run"
  before=$(pdfs)
  : >"$work/app.log"
  QT_LOGGING_RULES="brevalto.pages.info=true" QT_MESSAGE_PATTERN="$pattern" "$exe" 2>"$work/app.log" >/dev/null &
  app_pid=$!
  wait_for 20 '[ -n "$(window "^Brevalto Pro$")" ]' || fail "the main window never appeared"
  main=$(window "^Brevalto Pro$")
  focus_main
  keys_menu alt+f n  # File > Sca&n
  ms=$((50 + (RANDOM * 32768 + RANDOM) % window_ms))
  sleep "$((ms / 1000)).$(printf '%03d' $((ms % 1000)))"
  kill -KILL "$app_pid"
  wait "$app_pid" 2>/dev/null
  app_pid=""

  # The highest page number the program had reported as on the disk.
  shown=$(sed -n 's/^brevalto\.pages: page \([0-9]*\) in .*\.pdf$/\1/p' "$work/app.log" | sort -n | tail -n1)
  shown=${shown:-0}
  new=$(comm -13 <(echo "$before") <(pdfs))
  count=$(printf '%s' "$new" | grep -c .)
  [ "$count" -le 1 ] || fail "more than one new document after the kill: $new"
  pages=0
  if [ "$count" -eq 1 ]; then
    doc="$dest/$new"
    check=$(qpdf --check "$doc" 2>&1)
    [ $? -eq 0 ] || fail "killed after $ms ms: qpdf finds $doc damaged: $(echo "$check" | tail -n 5)"
    pages=$(pdf_pages "$doc")
    grep -q "^brevalto\.pages: page $shown in $doc\$" "$work/app.log" || [ "$shown" -eq 0 ] ||
      fail "the pages were reported in another file than $doc: $(grep '^brevalto.pages' "$work/app.log")"
  fi
  [ "$pages" -ge "$shown" ] ||
    fail "killed after $ms ms: the program had reported $shown pages on the disk, the document holds $pages"
  [ "$shown" -eq 10 ] && killed_during_text=$((killed_during_text + 1))
  [ "$shown" -gt 0 ] && reported_runs=$((reported_runs + 1))
  if [ "$count" -eq 1 ]; then
    echo "run $run: killed after $ms ms, $shown pages reported, the document holds $pages, qpdf --check passed"
  else
    echo "run $run: killed after $ms ms, $shown pages reported, no document yet"
  fi
done
runs_left=$(find "$TEMP" -maxdepth 1 -name 'brevalto-run-*.lock' | grep -c .)
staged_left=$(find "$dest" "$TEMP" -maxdepth 1 -name '.*.part' | grep -c .)
# Without the log lines every run above would pass on an empty promise.
[ "$reported_runs" -gt 0 ] || fail "no run reported a page on the disk: no brevalto.pages lines on stderr"
echo "$runs kills in $(($(date +%s) - began)) s ($killed_during_text after the last page); left behind: $runs_left run folders, $staged_left staged files"

step="start after the kills"
start_program
sleep 1
left=$(find "$TEMP" -maxdepth 1 -name 'brevalto-run-*' | sort)
[ -z "$left" ] || fail "the killed runs' page copies are still there: $left"
left=$(find "$dest" "$TEMP" -maxdepth 1 -name '.*.part')
[ -z "$left" ] || fail "unfinished staged files are still there: $left"
end_program
left=$(find "$TEMP" -mindepth 1 -maxdepth 1 ! -name Brevalto.bmp)
[ -z "$left" ] || fail "a normal exit left this in the temporary folder: $left"
echo "the killed runs' leftovers went at the next start"
