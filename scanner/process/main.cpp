// The scanner process: started by the program with its end of the channel
// on descriptor 3.

#include "scanner/ScannerProcessServer.h"

int main() { return scannerprocess::serve(3); }
