// Added to every test program that opens windows: the system's font library keeps a cache for
// the life of the process, which the leak checker of the sanitizer build would count against the
// test.
extern "C" __attribute__((visibility("default"), used)) const char* __lsan_default_suppressions() {
  return "leak:libfontconfig.so\n";
}
