#pragma once

// The scanner process's side: every SANE call of the program runs here, on
// this process's main thread, answering the program's requests one by one
// over the channel on descriptor `fd`. A second thread reads the channel, so
// a cancel reaches the page being read at once. Returns when the program
// closes its end; the program may also kill this process at any time (a call
// that never returns), which is why it runs apart.

namespace scannerprocess {

int serve(int fd);

}  // namespace scannerprocess
