#!/usr/bin/env bash
# The viewer's strip of a document's pages on a real display: a feeder batch
# of SANE's virtual scanner becomes one PDF document; the viewer opened on it
# shows its pages as thumbnails beside the page, and Ctrl+Down moves the
# page shown one place on, the document sound after it. The screenshot of
# the viewer goes to the folder as page-strip.png.
#
# Usage: page-strip.sh <brevalto-pro> <screenshot folder>
exe=$1
shots=$2
# shellcheck source=tests/screen/screen-lib.sh
. "$(dirname "$0")/screen-lib.sh"

for tool in pdfinfo qpdf; do
  command -v "$tool" >/dev/null || { echo "FAILED: $tool is not installed (see tools/setup.sh)"; exit 1; }
done

dest="$work/Scans"
mkdir -p "$dest"
# PDF documents, the feeder on; a viewer large enough to show the strip and a page.
printf '[General]\nSave=1\nDestination=%s\nFormat=3\nFileName=letter\nResolution=0\nADF=1\nPWidth=720\nPHeight=760\n' \
  "$dest" >"$conf"

start_display openbox

step=feeder-batch
start_program
focus_main
keys_menu alt+f n
wait_for 30 'ls "$dest"/letter_*.pdf >/dev/null 2>&1' || fail "no document in $dest: $(ls -A "$dest")"
doc=$(ls "$dest"/letter_*.pdf | head -n1)
pages() { pdfinfo "$doc" 2>/dev/null | sed -n 's/^Pages: *//p'; }
wait_for 60 '[ "$(pages)" = 10 ]' || fail "the document has $(pages) pages, not the feeder's 10"
wait_for 10 '[ "$(pixel $(at 658 97))" != "#FFFFFF" ]' || fail "the document never showed in the list"
sleep 1  # the batch's end: the document is no longer being written

step=viewer-with-strip
xdotool mousemove --sync $(at 658 97) click --repeat 2 --delay 80 1
wait_for 10 '[ -n "$(window "^Previewing\.\.\. letter_.*\.pdf - page 1 of 10$")" ]' ||
  fail "a double click on the document did not open the viewer at its first page"
viewer=$(window "^Previewing")
sleep 0.5
xdotool key Next Next
wait_for 5 '[ -n "$(window "page 3 of 10$")" ]' || fail "Page Down did not move the viewer to page 3"

step=move-page
before=$(md5sum <"$doc")
xdotool key ctrl+Down
wait_for 20 '[ "$(md5sum <"$doc")" != "$before" ]' || fail "Ctrl+Down did not write the document anew"
wait_for 10 '[ -n "$(window "page 4 of 10$")" ]' || fail "the page moved is not shown at its new place, page 4"
qpdf --check "$doc" >/dev/null 2>&1 || fail "qpdf finds $doc damaged: $(qpdf --check "$doc" 2>&1 | tail -n 3)"
[ "$(pages)" = 10 ] || fail "the document has $(pages) pages after the move"
sleep 1.5  # the thumbnails fill in
[ -z "$shots" ] || import -window root -crop "$(window_geometry "$viewer")" +repage "$shots/page-strip.png"

step=undo
xdotool key ctrl+z
wait_for 20 '[ "$(md5sum <"$doc")" = "$before" ]' || fail "Ctrl+Z did not put the document back as it was"
xdotool key Escape
wait_for 5 'gone "^Previewing"' || fail "Esc did not close the viewer"

step=exit
end_program
echo "the viewer's strip moved page 3 to 4 and back; screenshots in $shots"
