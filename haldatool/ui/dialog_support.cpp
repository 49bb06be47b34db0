// What HaldaTool's dialogs share.
#include "dialog_support.h"

#include "haldamodel/value.h"

namespace vek::halda::ui {

// Reads 16-bit numbers from dialog text and shows dialogs modally, centred on a parent.
std::optional<int16_t> toInt16(const QString& text) { return readUserInteger(ansi(text)); }

void execOver(QDialog& dialog, QWidget* parent) {
  if (parent) {
    // Passing the flags keeps the dialog a window; setParent alone would clear them.
    dialog.setParent(parent, dialog.windowFlags());
    dialog.adjustSize();
    dialog.move(parent->geometry().center() - dialog.rect().center());
  }
  dialog.exec();
}

}  // namespace vek::halda::ui
