// "Open project": walking drives and folders to a project folder and opening it in the editor.
#include <filesystem>
#include <system_error>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QEvent>
#include <QFileDialog>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include "platform/process.h"
#include "toolcommon/editor_qt.h"
#include "toolcommon/gensub1.h"
#include "toolcommon/qt_general.h"
#include "vekglib/host_path.h"

namespace vek::toolcommon::editor {

namespace {

/// A folder without its trailing separator; a root stays as it is.
QString withoutTrailingSeparator(QString path) {
  // Several separators in a row all go: "C:/work//" becomes "C:/work". The length test keeps "/"
  // whole, and the two endings keep "C:/" and "C:\".
  while (path.size() > 1 && (path.endsWith(u'/') || path.endsWith(u'\\')) && !path.endsWith(QStringLiteral(":/")) &&
         !path.endsWith(QStringLiteral(":\\")))
    path.chop(1);
  return path;
}

bool sameFolder(const QString& a, const QString& b) {
  // Upper and lower case count as equal, so "C:/Work/" and "c:/work" are the same folder.
  return withoutTrailingSeparator(a).compare(withoutTrailingSeparator(b), Qt::CaseInsensitive) == 0;
}

}  // namespace

FormOpen::FormOpen(Editor& editor, QWidget* owner) : QDialog(owner), editor_(editor) {
  setObjectName(QStringLiteral("FormOpen"));
  setWindowTitle(QStringLiteral("Open project"));
  setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
  auto* layout = new QGridLayout(this);
  folderBox_ = new QLineEdit(this);
  folderBox_->setObjectName(QStringLiteral("TextFolder"));
  layout->addWidget(folderBox_, 0, 0, 1, 2);
  auto* foldersLabel = new QLabel(QStringLiteral("&Folders:"), this);
  folders_ = new QListWidget(this);
  folders_->setObjectName(QStringLiteral("ListFolders"));
  foldersLabel->setBuddy(folders_);
  layout->addWidget(foldersLabel, 1, 0);
  layout->addWidget(folders_, 2, 0, 3, 1);
  auto* drivesLabel = new QLabel(QStringLiteral("&Drives:"), this);
  drives_ = new QComboBox(this);
  drives_->setObjectName(QStringLiteral("ComboDrives"));
  drivesLabel->setBuddy(drives_);
  layout->addWidget(drivesLabel, 5, 0);
  layout->addWidget(drives_, 6, 0);
  auto* ok = new QPushButton(QStringLiteral("OK"), this);
  ok->setObjectName(QStringLiteral("ButtonOK"));
  ok->setDefault(true);
  auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
  cancel->setObjectName(QStringLiteral("ButtonCancel"));
  auto* network = new QPushButton(QStringLiteral("&Network..."), this);
  network->setObjectName(QStringLiteral("ButtonNetwork"));
  readOnly_ = new QCheckBox(QStringLiteral("&Read Only"), this);
  readOnly_->setObjectName(QStringLiteral("ChkReadOnly"));
  layout->addWidget(ok, 1, 1);
  layout->addWidget(cancel, 2, 1);
  layout->addWidget(network, 3, 1);
  layout->addWidget(readOnly_, 4, 1);
  resize(5400 / kTwipsPerPixel, 4200 / kTwipsPerPixel);

  connect(ok, &QPushButton::clicked, this, [this] { Ok(); });
  // The form is only hidden, because showOpenForm uses the same one again.
  connect(cancel, &QPushButton::clicked, this, [this] { hide(); });
  connect(network, &QPushButton::clicked, this, [this] {
    const QString chosen = browseProvider ? browseProvider() : qtText(GenSub1::BrowseForFolder(this));
    if (!chosen.isEmpty()) SetFolder(chosen);
  });
  // A double-click (or Enter) on a folder, or another drive, moves there as OK does.
  connect(folders_, &QListWidget::itemActivated, this, [this] {
    // SetFolder refills both lists, and the flag keeps a signal raised during that time from
    // starting another move.
    if (!settingFolder_) Ok();
  });
  connect(drives_, &QComboBox::activated, this, [this] {
    if (!settingFolder_) Ok();
  });
}

void FormOpen::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // Each showing starts from the current project again, not from the folder last visited. Without
  // a project, the process's current directory is used.
  const Text project = GenSub1::GetMorvaneSetting(u"CurrentProject", GenSub1::state().currentProject);
  QString folder = QString::fromStdString(files::toHostPath(toAnsi(project)));
  if (project.empty()) folder = QDir::currentPath();
  SetFolder(folder);
}

bool FormOpen::event(QEvent* event) {
  if (event->type() == QEvent::WindowDeactivate) {
    // Decided once the activation has moved: a box asked from the form leaves it open.
    QTimer::singleShot(0, this, [this] {
      QWidget* active = QApplication::activeWindow();
      // A null window means that no window of this program is active, so switching to another
      // program leaves the form open.
      if (!active || active == this || qobject_cast<QMessageBox*>(active) || qobject_cast<QFileDialog*>(active)) return;
      hide();
    });
  }
  return QDialog::event(event);
}

void FormOpen::fillDrives() {
  drives_->clear();
  for (const auto& [text, folder] : GenSub1::DriveEntries()) drives_->addItem(text, folder);
}

// Picks the longest root that contains the folder. With "/" and "/mnt/data" in the list,
// "/mnt/data/x" belongs to "/mnt/data", though "/" contains it too.
QString FormOpen::driveOf(const QString& folder) const {
  int best = -1;
  qsizetype length = -1;
  for (int i = 0; i < drives_->count(); ++i) {
    const QString root = withoutTrailingSeparator(drives_->itemData(i).toString());
    // The separator is added so that only whole names match: "/mnt/data2" does not lie under
    // "/mnt/data".
    const bool under = folder.compare(root, Qt::CaseInsensitive) == 0 ||
                       folder.startsWith(root.endsWith(u'/') ? root : root + u'/', Qt::CaseInsensitive);
    if (under && root.size() > length) best = i, length = root.size();
  }
  // The entry's data goes back as stored, not trimmed, because SetFolder looks it up again with
  // findData.
  return best < 0 ? QString() : drives_->itemData(best).toString();
}

void FormOpen::fillFolders() {
  folders_->clear();
  // The folders above the current one, root first, then those in it.
  QStringList chain;
  // Climbing stops when cdUp fails at the root. For "/home/work" the chain becomes "/", "/home",
  // "/home/work".
  for (QDir dir(current_);;) {
    chain.prepend(withoutTrailingSeparator(dir.absolutePath()));
    if (!dir.cdUp()) break;
  }
  int currentRow = 0;
  for (const QString& folder : chain) {
    // A root has no name of its own, so its full path is shown instead.
    auto* item = new QListWidgetItem(QDir(folder).dirName().isEmpty() ? folder : QDir(folder).dirName(), folders_);
    item->setData(Qt::UserRole, folder);
    // After the loop this is the row of the chain's last folder, the current one.
    currentRow = folders_->count() - 1;
  }
  const QStringList inside = QDir(current_).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name | QDir::IgnoreCase);
  for (const QString& name : inside) {
    // The two spaces only indent the display. Moves use the full path in the item's data.
    auto* item = new QListWidgetItem(QStringLiteral("  ") + name, folders_);
    item->setData(Qt::UserRole, QDir(current_).filePath(name));
  }
  folders_->setCurrentRow(currentRow);
}

int FormOpen::SetFolder(const QString& path) {
  settingFolder_ = true;
  const QString host = QString::fromStdString(files::toHostPath(path.toStdString()));
  std::error_code error;
  // Opening the folder for listing also finds one that exists but may not be read. The error code
  // form reports this without an exception.
  std::filesystem::directory_iterator probe(host.toStdString(), error);
  if (error || !QFileInfo(host).isDir()) {
    if (!error) error = std::make_error_code(std::errc::not_a_directory);
    GenSub1::ShowMessage(u"Can not access '" + toolText(path) + u"': " + fromAnsi(error.message()));
    // The lists go back to the current folder and its drive.
    if (!current_.isEmpty()) {
      // current_ has not changed yet, so the lists, the drive and the text box can all be rebuilt
      // from it.
      fillFolders();
      const int drive = drives_->findData(driveOf(current_));
      if (drive >= 0) drives_->setCurrentIndex(drive);
      folderBox_->setText(current_);
    }
    settingFolder_ = false;
    // The result must not be 0 after a failure, since 0 means success.
    return error.value() ? error.value() : 1;
  }
  current_ = withoutTrailingSeparator(QFileInfo(host).absoluteFilePath());
  (void)platform::changeCurrentDirectory(current_.toStdString());
  fillDrives();
  const int drive = drives_->findData(driveOf(current_));
  if (drive >= 0) drives_->setCurrentIndex(drive);
  fillFolders();
  // Box, selected row and drive now agree with current_, which is how Ok recognises that nothing
  // else was chosen.
  folderBox_->setText(current_);
  settingFolder_ = false;
  return 0;
}

// Compares each choice with the current folder in a fixed order: selected folder, drive, typed
// text. The first that differs is moved to, and the call ends there. Only when all agree is the
// project opened, so a double-click on a subfolder enters it and the next OK opens it.
void FormOpen::Ok() {
  if (QListWidgetItem* selected = folders_->currentItem()) {
    const QString folder = withoutTrailingSeparator(selected->data(Qt::UserRole).toString());
    if (!sameFolder(folder, current_)) {
      SetFolder(folder);
      return;
    }
  }
  if (drives_->currentIndex() >= 0) {
    const QString drive = drives_->currentData().toString();
    // The comparison is with the current folder's drive, not with the folder, so staying on the
    // same drive is no move.
    if (!sameFolder(drive, driveOf(current_))) {
      SetFolder(drive);
      return;
    }
  }
  if (folderBox_->text() != current_) {
    SetFolder(folderBox_->text());
    return;
  }
  (void)platform::changeCurrentDirectory(current_.toStdString());
  // If the project does not open, the form stays up for another choice.
  if (editor_.OpenProjectFolder(toolText(current_), readOnly_->isChecked())) hide();
}

}  // namespace vek::toolcommon::editor
