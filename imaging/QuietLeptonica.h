#pragma once

// Leptonica reports on stderr what it reads and what it refuses ("removing
// opaque cmap" for every black-and-white page); the program tells the user
// itself. For the code that links Leptonica: the library's messages are
// turned off for the whole process, once.

#include <leptonica/allheaders.h>

namespace imaging {

inline void quietLeptonica() {
  static const bool quiet = [] {
    setMsgSeverity(L_SEVERITY_NONE);
    return true;
  }();
  (void)quiet;
}

}  // namespace imaging
