// A stand-in for the message viewer in the build's programs folder, until the viewer itself is
// built there: it appends its command line (" /B = 3") to viewer-starts.log in the test's root
// folder (VEK_TEST_ROOT) and ends at once.
#include <cstdlib>
#include <fstream>
#include <string>

int main(int argc, char** argv) {
  const char* root = std::getenv("VEK_TEST_ROOT");
  if (!root || !*root) return 0;
  std::string line;
  for (int i = 1; i < argc; ++i) line += std::string(" ") + argv[i];
  std::ofstream(std::string(root) + "/viewer-starts.log", std::ios::app) << line << "\n";
  return 0;
}
