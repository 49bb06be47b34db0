// vekcui-testtool: the object editor with the channel tool's settings and sample channels, to try
// the editor by hand.
#include <QApplication>

#include <cstdio>
#include <cstring>

#include "toolcommon/editor_test_window.h"
#include "vekglib/qt/qt_companion.h"

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--help") == 0) {
      std::printf(
          "vekcui-testtool: the object editor with the channel tool's settings and five sample channels.\n"
          "Usage: vekcui-testtool [--empty]\n"
          "  --empty  start with an empty list\n"
          "Example: vekcui-testtool   (select Serial1 and Serial2, type into Description, press Change)\n");
      return 0;
    }
  }
  QApplication app(argc, argv);
  // The editor's questions and messages as message boxes of this window.
  vek::qt::installMessageBoxProvider();
  vek::toolcommon::editor::TestToolWindow window;
  window.setWindowTitle(QStringLiteral("Communication Channels"));
  window.start(!(argc > 1 && std::strcmp(argv[1], "--empty") == 0));
  window.show();
  const int result = app.exec();
  vek::qt::removeMessageBoxProvider();
  return result;
}
