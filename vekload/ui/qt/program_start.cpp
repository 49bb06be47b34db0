// What the VEKload program asks of the Qt part when it shows its output window: the Qt
// application with the library's Qt wait and message boxes, the file dialog of a start without
// a file, and the end of the run (the window stays until it is closed, or is saved as a picture).
#include <QApplication>
#include <QFileDialog>
#include <QWidget>
#include <cstring>

#include "vekglib/codepages.h"
#include "vekglib/host_path.h"
#include "vekglib/qt/qt_companion.h"
#include "vekglib/virtual_drives.h"

namespace {

QApplication* g_app = nullptr;

QWidget* outputWindow() {
  for (QWidget* w : QApplication::topLevelWidgets())
    if (w->objectName() == "CErrorOutputForm" && !w->isHidden()) return w;
  return nullptr;
}

}  // namespace

#define VEKLOAD_QT_EXPORT extern "C" __attribute__((visibility("default")))

/// Makes the Qt application of the calling (main) thread: 1 when done.
VEKLOAD_QT_EXPORT int VEKloadQtStartApplication(int* argc, char** argv) {
  if (!g_app) {
    g_app = new QApplication(*argc, argv);
    vek::qt::installWaitBackend();
    vek::qt::installMessageBoxProvider();
  }
  return 1;
}

/// Asks for the file to load in "Mod:": the chosen file's path in `buffer` (ANSI), 1 when one
/// was chosen.
VEKLOAD_QT_EXPORT int VEKloadQtAskLoadFile(char* buffer, int size) {
  if (!qobject_cast<QApplication*>(QCoreApplication::instance()) || !buffer || size <= 0) return 0;
  int32_t error = 0;
  const char* translated = VEKTransVirtDrive("Mod:", 0, &error);
  const std::string folder = vek::files::toHostPath(translated ? translated : "");
  QFileDialog dialog(nullptr, "VEKload", QString::fromStdString(folder),
                     "Load files (*.mdl *.tse *.dpe *.txe *.tsc *.dpc)");
  dialog.setObjectName("VEKloadOpenFile");
  dialog.setFileMode(QFileDialog::ExistingFile);
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return 0;
  const QByteArray path = dialog.selectedFiles().first().toUtf8();
  if (path.size() >= size) return 0;
  std::memcpy(buffer, path.constData(), size_t(path.size()) + 1);
  return 1;
}

/// The end of a run with the window: with `screenshot` the window is saved as that picture and
/// the program goes on; else it waits until the user closes the window. 1 when the picture was
/// saved or the window was closed.
VEKLOAD_QT_EXPORT int VEKloadQtFinish(const char* screenshot) {
  if (!g_app) return 0;
  QApplication::processEvents();
  QWidget* window = outputWindow();
  if (screenshot && *screenshot) {
    if (!window) return 0;
    return window->grab().save(QString::fromUtf8(screenshot), "PNG") ? 1 : 0;
  }
  if (window) {
    QObject::connect(window, &QObject::destroyed, g_app, &QApplication::quit);
    QApplication::exec();
  }
  return 1;
}

/// Ends the Qt application made by VEKloadQtStartApplication, once the session is gone.
VEKLOAD_QT_EXPORT void VEKloadQtEndApplication() {
  if (!g_app) return;
  vek::qt::removeMessageBoxProvider();
  vek::qt::removeWaitBackend();
  delete g_app;
  g_app = nullptr;
}
