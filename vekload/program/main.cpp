// VEKload: compiles and loads the files of its command line through one load session.
#include <string>
#include <vector>

#include "load_program.h"
#include "vekglib/version.h"

VEK_FILE_VERSION(3, 0, 1, 1);

int main(int argc, char** argv) { return vek::load::program::Run(std::vector<std::string>(argv + 1, argv + argc)); }
