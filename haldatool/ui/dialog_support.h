// What HaldaTool's dialogs share: numbered texts as Qt strings, twips as pixels, the window
// flags of a fixed dialog and the buttons of the dialog pattern.
#pragma once

#include <QDialog>
#include <QPushButton>
#include <QString>
#include <optional>
#include <string>

#include "haldamodel/services.h"
#include "vekglib/codepages.h"

namespace vek::halda::ui {

constexpr int px(int twips) { return twips / 15; }

/// The captions of OK and Cancel.
inline constexpr int kTextOk = 266, kTextCancel = 267;

inline QString qt(const std::string& ansi) {
  const std::u16string wide = cp::ansiToWide(ansi);
  return QString::fromUtf16(wide.data(), qsizetype(wide.size()));
}
inline std::string ansi(const QString& text) {
  return cp::wideToAnsi(std::u16string_view(reinterpret_cast<const char16_t*>(text.utf16()), size_t(text.size())));
}
/// Text `number` of "Prod:\Texts\Halda Tool".
inline QString text(int number) { return qt(Texts().GetText(number)); }

/// A fixed dialog without minimise and maximise buttons.
inline constexpr Qt::WindowFlags kFixedDialog = Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint;

/// A button of the dialog's OK / Cancel pair (texts 266 and 267 by default).
inline QPushButton* button(QWidget* parent, const char* name, const QString& caption) {
  auto* b = new QPushButton(caption, parent);
  b->setObjectName(name);
  b->setAutoDefault(false);
  return b;
}

/// The text as a 16-bit integer, or none (empty, not a number, out of range).
std::optional<int16_t> toInt16(const QString& text);

/// Shows the dialog modally over `parent`, centred on it.
void execOver(QDialog& dialog, QWidget* parent);

}  // namespace vek::halda::ui
