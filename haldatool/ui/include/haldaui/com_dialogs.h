// The dialogs of the controller communication: the communication settings (`FormComSettings`),
// the TCP/IP port search (`FormSearchTCP`) and the controller search (`FormSearchModules`). Each
// control is named as the tool names it; their work lies in the communication module (ComSub,
// ModuleSearch), which tests drive with fakes of the network and the controllers.
#pragma once

#include <QDialog>
#include <functional>
#include <string>

#include "haldacomm/module_search.h"

class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QTreeWidget;

namespace vek::halda {

class FormSearchTCP : public QDialog {
  Q_OBJECT

 public:
  explicit FormSearchTCP(QWidget* owner = nullptr);
  ~FormSearchTCP() override;

  /// True when the dialog closed with a chosen port.
  bool SearchOkFlg = false;

  void SetLanguage();
  void CmdSearchRefreshTcpIp();
  void CmdSearchFindMoreTcpIp();
  void AddTCPItems();
  void CmdSearchOk();
  void CmdSearchClose(bool flag);

  /// The Find more input box: the answer, empty when cancelled. The dialog's own box unless a
  /// test installs another.
  static std::function<std::string(const std::string& title, const std::string& prompt)> InputBox;

 protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void reject() override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void BeginSearch(bool clear);
  void EndSearch();
  void onItemClick();
  void onUpgrade();
  void onCancel();
  /// Stops the wink once, whichever way the dialog goes.
  void stopWink();
  std::string selectedSerial() const;

  QPushButton *ButtonOk, *ButtonCancel, *ButtonRefresh, *ButtonFindMore, *btnUpgrade;
  QLabel* CtrlStatusLine;
  QTreeWidget* CtrlList;
  bool searched_ = false;
};

class FormComSettings : public QDialog {
  Q_OBJECT

 public:
  explicit FormComSettings(QWidget* owner = nullptr);

  /// Set by the opener from the controller's software kind; the dialog does not read it.
  bool IsAirUnit = false;
  /// Shows the dialog modal over the owner: true after OK, false after Cancel.
  bool ShowDlg(QWidget* owner);

  void SetParams();
  void SetUIState();
  void SetLanguage();
  void SetImages();
  void CmdSetup();

  enum class Source { SearchResult, Settings };
  void ShowPortValues(Source source);
  void StoreParams();

  /// What `btnSearchTCP` opens: the search dialog modal over this one, true when it closed
  /// with a chosen port. Tests install their own.
  static std::function<bool(FormComSettings& owner)> SearchDialog;
  /// What `btnSearchSerial` runs (`TesTool.SearchModules`); nothing until the tool installs it.
  static std::function<void()> SearchModules;

 private:
  void onUseTcp();
  void onSearchTcp();
  void onSetup();
  void onOk();
  void onCancel();
  void onNameChange();

  bool Result = false, UseTcp = false, UseFixedIP = false, Loading = false;

  QFrame *Frame1, *FrameSerial, *FrameTCP, *FrameIPsettings;
  QLabel *Image1, *Image2, *IconIPsettings, *IconDomainName;
  QLineEdit *CtrlCurrentName, *CtrlCurrentSerialNo, *CtrlCurrentEthernet, *CtrlCurrentDescription;
  QLabel *LabelCurrentName, *LabelCurrentSerialNo, *LabelCurrentEthernet, *LabelCurrentDescription;
  QRadioButton *rbUseSerial, *rbUseTCP, *rbDHCP, *rbIP;
  QPushButton *btnCom, *btnSearchSerial, *btnSearchTCP, *btnSetup, *CmdOk, *CmdCancel;
  QLabel *LabelIPSettings, *LabelParaIPaddr, *LabelParaSubnetMask, *LabelParaDefGateway, *LabelIPInfo;
  QLineEdit *tbIP, *tbSub, *tbGateway;
  QLabel *LabelDNS, *LabelDNSName, *LabelDNSHostName, *LabelDNSDomain;
  QLabel* LabelDNSInfo[3];
  QLineEdit *tbDNSName, *tbHostName, *tbDomain;
};

class FormSearchModules : public QDialog {
  Q_OBJECT

 public:
  explicit FormSearchModules(QWidget* parent = nullptr);

  /// The software id of the controller the tool connected to last.
  int16_t ReqTesSw = 0;
  /// Shows the dialog modal over `parent`; true once it has been closed.
  bool ShowDlg(QWidget* parent);
  /// The action button: starts a search, or asks the running one to stop.
  void OnAction();
  bool Searching() const { return searching_; }
  ModuleSearch& Scan() { return search_; }

 protected:
  void closeEvent(QCloseEvent* event) override;
  void reject() override;
  void keyPressEvent(QKeyEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void addRow(const ModuleSearch::Row& row);
  void sizeColumns();

  QLabel* ParamListLabel;
  QTreeWidget* ParamList;
  QPushButton *ActionButton, *CloseButton;
  ModuleSearch search_;
  bool searching_ = false;
};

/// Makes `ComSub.ShowComSettings` open `FormComSettings` over the active window (`IsAirUnit`
/// from the kind it is given).
void InstallComSettingsDialog();

}  // namespace vek::halda
