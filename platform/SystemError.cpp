#include "platform/SystemError.h"

#include <cstring>

namespace platform {

QString systemErrorText(int code) {
  char buffer[256];
  // GNU strerror_r returns the text, which need not be in the buffer.
  return QString::fromLocal8Bit(strerror_r(code, buffer, sizeof buffer));
}

}  // namespace platform
