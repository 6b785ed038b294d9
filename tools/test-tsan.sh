#!/usr/bin/env bash
# Builds the program and the tests that run threads of ours a third time with
# ThreadSanitizer (in ./build-tsan) and runs them there: the hand-over between
# threads, the scanner control's worker and the SANE read watchdog, the scan
# job's page worker (alone and under the window), the network scanner through
# saned, the recognition queue, and the real program ended by a signal (the
# termination watcher). Any report fails the run;
# tests/tsan.supp names the reports from inside Qt, GLib and Xlib that are no
# race of ours, each with its reason.
# Expects tools/setup.sh to have run.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
cd "$here"
flags="-fsanitize=thread -fno-omit-frame-pointer"
cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_FLAGS="$flags" -DCMAKE_CXX_FLAGS="$flags" \
  -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=thread" -DCMAKE_SHARED_LINKER_FLAGS="-fsanitize=thread" \
  -DBREVALTO_BUILD_BENCH=OFF >/dev/null
cmake --build build-tsan -j"$(nproc)" --target platform_tests brevalto-scanner scanner_tests sane_job_tests ocr_tests output_tests main_tests imagelist_tests documents_tests brevalto-pro sane_fake
export TSAN_OPTIONS="halt_on_error=1:abort_on_error=1:second_deadlock_stack=1:suppressions=$here/tests/tsan.supp"
ctest --test-dir build-tsan --output-on-failure -j2 --timeout 900 \
  -R '^(ThreadHandoff|Ticker|ScriptedControl|SaneControl|SaneWithoutBackend|BatchFailures|StalledPage|FirstRead|FeederSides|AreaOnEveryBackend|SaneConventions|Saned|SaneJob|SaneFormat|ScannerProcess|ScannerProcessPages|ScannerProcessWindow|ControlWaits|WaitingControl|WindowClosing|RecognitionQueue|TextLayers?|TextLanguages|ScanJobModel|ScanJob/ClosingDuringAScan|Strip|TurnUpright|UprightScan|Formats/UprightScan|PdfPagesThreads)[.]|^ListDocuments[.](FilesDropped|AnImportInto)|^ScanJob[.](TheModelAndTheViewer|ANewScanAfter)|^program_(starts_headless|ends_on_a_signal_after_a_job)$'
