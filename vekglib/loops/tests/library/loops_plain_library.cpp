// A library with nothing in it but one procedure, for tests that load a library and free it again.
extern "C" __attribute__((visibility("default"))) int LoopsPlainProcedure(void) { return 1; }
