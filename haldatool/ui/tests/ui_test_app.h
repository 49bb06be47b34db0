// The one application of the window tests, made by the first test that needs it.
#pragma once

#include <QApplication>

namespace vek::halda::testing {

inline QApplication& application() {
  static int argc = 1;
  static char name[] = "haldatool_ui_tests";
  static char* argv[] = {name, nullptr};
  if (auto* running = qobject_cast<QApplication*>(QCoreApplication::instance())) return *running;
  static QApplication* instance = new QApplication(argc, argv);
  return *instance;
}

}  // namespace vek::halda::testing
