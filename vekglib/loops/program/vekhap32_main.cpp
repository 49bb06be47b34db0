// VEKhap32: the helper process that hosts libraries which must live in one process of the
// machine. The library starts it on demand; it ends by itself when nothing is left to do.
#include <cstring>
#include <iostream>

#include "vekglib/helper.h"

int main(int argc, char** argv) {
  if (argc > 1 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
    std::cout << "VEKhap32: the helper process of the VEKGLib library.\n"
                 "The library starts it when a program asks for a library to be run in the helper\n"
                 "(VEKlibLoadInHap32); it serves the requests in its main loop and ends by itself when\n"
                 "nothing is left to do. It takes no arguments; started by hand it ends at once when\n"
                 "no request is waiting.\n"
                 "Example: VEKhap32   (normally never run by hand)\n";
    return 0;
  }
  return _VEKhap32EntryPoint();
}
