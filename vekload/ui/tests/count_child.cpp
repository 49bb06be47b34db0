// A process with one output window (offscreen): prints "first <0|1> <left> <top> <width> <height>"
// once the window stands, then waits for a line on standard input and closes it. Ends by itself
// when its input ends.
#include <QApplication>
#include <cstdio>
#include <iostream>
#include <string>

#include "error_output_form.h"
#include "vekglib/messages.h"

namespace {

class Owner : public vek::load::IOutputWindowOwner {
 public:
  bool isBusy() const override { return false; }
  void cancelCommand() override {}
  void windowDestroyed() override {}
};

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  VEKmsgRegProcClient("VEKloadWindowChild", 0, nullptr, 0, 0);
  Owner owner;
  {
    vek::load::CErrorOutputForm form(owner);
    form.showWindow();
    QApplication::processEvents();
    const QRect r = form.geometry();
    std::printf("first %d %d %d %d %d\n", form.firstWindow() ? 1 : 0, r.left(), r.top(), r.width(), r.height());
    std::fflush(stdout);
    std::string line;
    std::getline(std::cin, line);
  }
  VEKmsgUnRegProcClient(0, 0);
  return 0;
}
