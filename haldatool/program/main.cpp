// HaldaTool: the configuration tool of the Halda room controllers.
#include "haldaprogram/halda_main.h"

int main(int argc, char** argv) { return vek::halda::RunHaldaTool(argc, argv); }
