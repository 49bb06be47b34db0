// The about box of every tool program: the classic window, or the start-up screen's about mode
// with a product picture.
#pragma once

#include <QFont>
#include <QIcon>
#include <QPushButton>
#include <QStringList>
#include <QWidget>

#include <cstdint>

#include "vekglib/export.h"

namespace vek::qt {

/// About-box flags.
enum : uint32_t {
  kAboutNoLogo = 0x2,
  kAboutSystemFigures = 0x4,
  kAboutNoSmallPrint = 0x8,
  kAboutVek4 = 16,           ///< AB_VEK4
  kAboutVekapt = 32,         ///< AB_VEKapt
  kAboutFileName = 64,       ///< AB_FileName
  kAboutEmbeddedPict = 128,  ///< AB_EmbeddedPict
  kAboutAnsi = 0x100,
};

/// The classic box; its object name "_C_AboutBox_Help", the buttons "OK" and "SystemInfo".
class VEK_CXX_API AboutBoxWindow : public QWidget {
 public:
  AboutBoxWindow(const QString& caption, const QString& text, const QIcon* icon, QWidget* parent, uint32_t flags);

  const QStringList& titleLines() const { return titleLines_; }
  const QStringList& figureLines() const { return figureLines_; }
  const QStringList& smallLines() const { return smallLines_; }
  QPushButton* systemInfoButton() const { return info_; }
  uint32_t flags() const { return flags_; }
  QSize logoSize() const { return logoSize_; }

 protected:
  void paintEvent(QPaintEvent*) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void layOut();
  void startSystemInfo();

  uint32_t flags_;
  QFont bodyFont_, titleFont_, smallFont_;
  QStringList titleLines_, figureLines_, smallLines_;
  QIcon icon_;
  QPushButton* ok_ = nullptr;
  QPushButton* info_ = nullptr;
  QString systemInfo_;
  QSize logoSize_;
  int smallBoxHeight_ = 0;
};

/// The classic box open in this process, null when none.
VEK_CXX_API AboutBoxWindow* openAboutBox();
/// The picture file the picture mode shows for a selection of flags 0xF0 (empty for none).
VEK_CXX_API QString aboutPicturePath(uint32_t selection, const QString& fileName);
/// As VEKlibAboutBoxW.
VEK_CXX_API int32_t aboutBox(const QString& caption, const QString& text, void* pictureOrIcon, QWidget* parent,
                             uint32_t flags, int32_t* out);

}  // namespace vek::qt

extern "C" {
/// The third argument is a QIcon* for the classic box and a CEmbeddedPicture* for
/// AB_EmbeddedPict; the parent a QWidget*.
VEK_API int32_t VEKlibAboutBoxW(const char16_t* caption, const char16_t* text, void* pictureOrIcon, void* parent,
                                uint32_t flags, int32_t* out);
VEK_API int32_t VEKlibAboutBox(const char* caption, const char* text, void* pictureOrIcon, void* parent, uint32_t flags,
                               int32_t* out);
}
