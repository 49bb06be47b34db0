// The pages' texts at the edge to Qt: the model's narrow texts are in the ANSI code page.
#pragma once

#include <QString>
#include <string>

#include "toolcommon/wrappers.h"

namespace vek::halda {

inline QString qs(const std::string& ansi) {
  const std::u16string wide = toolcommon::fromAnsi(ansi);
  return QString::fromUtf16(wide.data(), qsizetype(wide.size()));
}

inline std::string ansi(const QString& text) {
  return toolcommon::toAnsi(std::u16string(reinterpret_cast<const char16_t*>(text.utf16()), size_t(text.size())));
}

}  // namespace vek::halda
