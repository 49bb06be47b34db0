// vekcui-testtool: the object editor with the channel tool's settings and sample channels, to try
// the editor by hand.
#include <QApplication>
#include <QFile>
#include <QLineEdit>
#include <QSocketNotifier>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "toolcommon/editor_test_window.h"
#include "toolcommon/gensub1.h"
#include "vekglib/codepages.h"
#include "vekglib/loops.h"
#include "vekglib/qt/qt_companion.h"
#include "vekglib/qt/qt_windows.h"

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--help") == 0) {
      std::printf(
          "vekcui-testtool: the object editor with the channel tool's settings and five sample channels.\n"
          "Usage: vekcui-testtool [--empty] | [/D=<document>|/D=OPEN] [/ReadOnly=Yes] [/SwitchToApp=No]\n"
          "  --empty  start with an empty list\n"
          "  --serve-stdin  print \"ready <caption>\" and \"handle <window handle>\" when the window is shown;\n"
          "           then each input line \"focus-name\" focuses the Name box, \"name\" handles the window's pending "
          "requests and\n"
          "           prints \"name <the Name box's text>\";\n"
          "           end when standard input ends\n"
          "  --record-arguments FILE  write the arguments after FILE to FILE, one a line, and end\n"
          "  /D=...   start as a tool does: open the document (two sample channels), one instance per\n"
          "           document unless /SwitchToApp=No, read-only with /ReadOnly=Yes\n"
          "Example: vekcui-testtool   (select Serial1 and Serial2, type into Description, press Change)\n");
      return 0;
    }
  }
  if (argc > 2 && std::strcmp(argv[1], "--record-arguments") == 0) {
    // How a started tool sees its command line (tests of the tools that start it).
    std::FILE* out = std::fopen(argv[2], "w");
    if (!out) return 1;
    for (int i = 3; i < argc; ++i) std::fprintf(out, "%s\n", argv[i]);
    return std::fclose(out) == 0 ? 0 : 1;
  }
  QApplication app(argc, argv);
  // The library's waits go through Qt's loop, so that the window directory's requests reach the
  // window; the editor's questions and messages are message boxes of this window.
  vek::qt::installWaitBackend();
  vek::qt::installMessageBoxProvider();
  vek::toolcommon::editor::TestToolWindow window;
  window.setWindowTitle(QStringLiteral("Communication Channels"));
  std::string commandLine;
  for (int i = 1; i < argc; ++i)
    if (argv[i][0] == '/') commandLine += std::string(commandLine.empty() ? "" : " ") + argv[i];
  int result = 0;
  if (commandLine.empty()) {
    window.start(!(argc > 1 && std::strcmp(argv[1], "--empty") == 0));
  } else {
    vek::toolcommon::GenSub1::ReadCommandLine(vek::cp::ansiToWide(commandLine));
    bool exitNow = false;
    window.editor->ExitRequest = [&exitNow] { exitNow = true; };
    window.startUp();
    if (exitNow) {
      vek::qt::removeMessageBoxProvider();
      vek::qt::removeWaitBackend();
      return 0;
    }
  }
  window.show();
  window.view->enterInWindowDirectory("VEKtoolMainWindow");
  bool serve = false;
  for (int i = 1; i < argc; ++i) serve = serve || std::strcmp(argv[i], "--serve-stdin") == 0;
  QFile input;
  std::unique_ptr<QSocketNotifier> inputEnd;
  QByteArray pendingInput;
  if (serve) {
    // Driven by a test: the caption tells it the window is up, the end of the input ends it.
    std::printf("ready %s\nhandle %u\n", window.windowTitle().toLocal8Bit().constData(), window.view->windowHandle());
    std::fflush(stdout);
    input.open(0, QIODevice::ReadOnly | QIODevice::Unbuffered);
    inputEnd = std::make_unique<QSocketNotifier>(0, QSocketNotifier::Read);
    QObject::connect(inputEnd.get(), &QSocketNotifier::activated, &app, [&] {
      // One byte at a time: a longer read of the pipe would wait for more input.
      const QByteArray chunk = input.read(1);
      if (chunk.isEmpty()) {
        app.quit();
        return;
      }
      pendingInput += chunk;
      for (qsizetype end = pendingInput.indexOf('\n'); end >= 0; end = pendingInput.indexOf('\n')) {
        const QByteArray command = pendingInput.left(end).trimmed();
        pendingInput.remove(0, end + 1);
        if (command == "focus-name") {
          window.activateWindow();
          window.editor->view().focusName();
        } else if (command == "name") {
          // What other programs posted to the window before is handled first.
          VEKlibDoMsgQueue();
          std::printf("name %s\n", window.name->text().toLocal8Bit().constData());
          std::fflush(stdout);
        }
      }
    });
  }
  result = app.exec();
  // The window's unload: back to the tool that started this one.
  if (!window.editor->Modified) window.editor->Shutdown();
  vek::qt::removeMessageBoxProvider();
  vek::qt::removeWaitBackend();
  return result;
}
