// The one QApplication of a Qt test program, on the offscreen platform.
#pragma once

#include <QApplication>

namespace vek::qt::testing {

inline QApplication& app() {
  static int argc = 1;
  static char name[] = "vekglib_qt_tests";
  static char* argv[] = {name, nullptr};
  static QApplication* a = [] {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    return new QApplication(argc, argv);
  }();
  return *a;
}

}  // namespace vek::qt::testing
