// vek-setup: prepares the machine's folders, registry values and seed for the tools.
#include <string>
#include <vector>

#include "setup_program.h"

int main(int argc, char** argv) { return vek::setup::runSetupProgram(std::vector<std::string>(argv + 1, argv + argc)); }
