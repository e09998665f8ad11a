// kestrane-precompress-ui <ui-dir> <out-dir>: writes, for each text file of the UI's build
// output, "<key>.br" and "<key>.gz" at the coders' best levels into <out-dir>, each only when it is
// smaller than the file, and "source" naming the UI folder they were made from. The service
// serves them to clients that take the coding (web_routes.cpp); both find them through
// ui_copies.h.
#include <iostream>

#include "ui_copies.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: kestrane-precompress-ui <ui-dir> <out-dir>\n";
    return 2;
  }
  auto written = kestrane::devservice::writeCompressedCopies(argv[1], argv[2]);
  if (!written) {
    std::cerr << "kestrane-precompress-ui: " << written.error() << "\n";
    return 1;
  }
  return 0;
}
