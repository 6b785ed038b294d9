#pragma once

#include <QString>

namespace platform {

// The folder of every temporary file, without a trailing separator.
//
// $TEMP when it is set, taken as it is. A plain Linux session has no TEMP,
// and the shared system folder would let other users read the scanned pages
// or plant links at the program's fixed names, so the program then uses a
// private folder of the user's: "brevalto-pro" under the user's cache folder
// ($XDG_CACHE_HOME, else ~/.cache) when that is a folder of the user's that
// nobody else may write to, else "brevalto-pro-<uid>" under the system's
// temporary folder (QDir::tempPath()). The pages' bitmap copies are large, so
// the private folder lies on the disk, never in the memory-backed runtime
// folder. It is made with mode 0700 and checked before every use: a folder
// (not a link), owned by the user, closed to everyone else. When another user
// holds that name, a fresh folder of a random name beside it serves for the
// rest of the run. Throws platform::Error when no private folder can be had.
QString tempFolder();

}  // namespace platform
