#pragma once

// What an earlier run of the program left behind when it ended without
// closing (killed, a crash, a power cut): the folders of page copies in the
// temporary folder, and staged files that never got their names, in the
// temporary folder and in the stored destination folder. Only the program's
// own files of programs that no longer run go; any failure is silent.
void removeLeftoversOfEndedRuns();

// At a normal end: this run's page copies.
void removeThisRunsCopies();
