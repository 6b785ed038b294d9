#pragma once

#include <QString>

namespace platform {

// The system's words for an errno value ("No space left on device"), in the
// user's language. Safe from any thread.
QString systemErrorText(int code);

}  // namespace platform
