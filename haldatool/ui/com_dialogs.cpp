// The dialogs of the controller communication.
#include "haldaui/com_dialogs.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QInputDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "haldacomm/com_sub.h"
#include "haldacomm/module.h"
#include "haldacomm/tcp_port.h"
#include "haldamodel/services.h"
#include "haldaui/qt_text.h"
#include "toolcommon/gensub1.h"
#include "toolcommon/vekcom.h"

namespace vek::halda {

namespace {

// Twips per pixel at 96 dots per inch. The sizes in this code are kept in twips and divided by it:
// 10035 by 4005 becomes 669 by 267 pixels.
constexpr int kTwips = 15;

// Turns a text number into the caption that ComSub holds for it, so this must run after those
// texts are available.
QString text(int number) { return qs(ComSub::GetText(number)); }

/// Window messages run while a search blocks the thread.
void pump() { QCoreApplication::processEvents(); }

/// The hourglass for as long as it lives; the pointer before it comes back.
class WaitCursor {
 public:
  // Qt keeps override cursors on a stack, so these objects may nest, as in onSetup and CmdSetup.
  // Copying is forbidden because each push needs exactly one pop.
  WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
  ~WaitCursor() { QApplication::restoreOverrideCursor(); }
  WaitCursor(const WaitCursor&) = delete;
  WaitCursor& operator=(const WaitCursor&) = delete;
};

// Returns the widget with its own type, so that creating, naming and assigning fit in one
// expression.
template <class W>
W* named(W* widget, const char* name) {
  widget->setObjectName(QString::fromLatin1(name));
  return widget;
}

QLabel* plainLabel(const char* name, const QString& caption, QWidget* parent) {
  QLabel* label = named(new QLabel(caption, parent), name);
  // Plain text keeps Qt from taking a caption with angle brackets for markup.
  label->setTextFormat(Qt::PlainText);
  return label;
}

QLabel* hint(const char* name, const QString& caption, QWidget* parent) {
  QLabel* label = plainLabel(name, caption, parent);
  // These captions are whole sentences; wrapping keeps them from forcing the dialog wide.
  label->setWordWrap(true);
  QFont small = label->font();
  small.setPointSizeF(small.pointSizeF() * 0.85);
  label->setFont(small);
  return label;
}

/// Label and box side by side, a row each, from `column` on.
void addRows(QGridLayout* grid, int column, std::initializer_list<std::pair<QLabel*, QLineEdit*>> rows) {
  // The row number moves on only with the second addWidget, which puts a label and its box on the
  // same line. Rows start at 0 in each call, so a grid can take one such block per pair of
  // columns.
  int row = 0;
  for (const auto& [label, box] : rows) {
    grid->addWidget(label, row, column);
    grid->addWidget(box, row++, column + 1);
  }
}

void bold(QWidget* w) {
  // A widget hands out its font as a constant, so it is copied, changed and set back.
  QFont f = w->font();
  f.setBold(true);
  w->setFont(f);
}

}  // namespace

// ---- FormSearchTCP

std::function<std::string(const std::string&, const std::string&)> FormSearchTCP::InputBox;

// The English captions here are placeholders until SetLanguage at the end replaces them. The
// search does not start here but with the first showEvent.
FormSearchTCP::FormSearchTCP(QWidget* owner) : QDialog(owner) {
  setObjectName(QStringLiteral("FormSearchTCP"));
  setWindowTitle(QStringLiteral("Search and Select"));
  resize(10035 / kTwips, 4005 / kTwips);
  ButtonOk = named(new QPushButton(QStringLiteral("Ok"), this), "ButtonOk");
  ButtonOk->setDefault(true);
  ButtonCancel = named(new QPushButton(QStringLiteral("Cancel"), this), "ButtonCancel");
  ButtonRefresh = named(new QPushButton(QStringLiteral("&Refresh"), this), "ButtonRefresh");
  ButtonFindMore = named(new QPushButton(QStringLiteral("&Find more..."), this), "ButtonFindMore");
  btnUpgrade = named(new QPushButton(QStringLiteral("Upgrade"), this), "btnUpgrade");
  CtrlStatusLine = plainLabel("CtrlStatusLine", QStringLiteral("Status line"), this);
  CtrlList = named(new QTreeWidget(this), "CtrlList");
  CtrlList->setRootIsDecorated(false);
  // The columns have set widths, so the last one is kept from stretching.
  CtrlList->header()->setStretchLastSection(false);
  CtrlList->setSelectionMode(QAbstractItemView::SingleSelection);
  // The list has the focus after a search, so Return is caught there before the dialog's default
  // button gets it; see eventFilter.
  CtrlList->installEventFilter(this);

  auto* buttons = new QHBoxLayout;
  for (QPushButton* b : {ButtonOk, ButtonCancel, ButtonRefresh, ButtonFindMore, btnUpgrade}) buttons->addWidget(b);
  buttons->addWidget(CtrlStatusLine, 1);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(buttons);
  layout->addWidget(CtrlList, 1);

  // The Ok button ends the winking first and then takes over the selected port, while Return in
  // the list goes to CmdSearchOk directly.
  connect(ButtonOk, &QPushButton::clicked, this, [this] {
    ComSub::WinkPort("");
    CmdSearchOk();
  });
  connect(ButtonCancel, &QPushButton::clicked, this, &FormSearchTCP::onCancel);
  connect(ButtonRefresh, &QPushButton::clicked, this, &FormSearchTCP::CmdSearchRefreshTcpIp);
  connect(ButtonFindMore, &QPushButton::clicked, this, &FormSearchTCP::CmdSearchFindMoreTcpIp);
  connect(btnUpgrade, &QPushButton::clicked, this, &FormSearchTCP::onUpgrade);
  connect(CtrlList, &QTreeWidget::itemClicked, this, &FormSearchTCP::onItemClick);
  SetLanguage();
}

// Covers the ways out that pass neither Ok nor Cancel, so that no controller is left winking once
// the dialog is gone.
FormSearchTCP::~FormSearchTCP() { stopWink(); }

void FormSearchTCP::SetLanguage() {
  QFont f = font();
  f.setFamily(CtrlStatusLine->font().family());
  setFont(f);
  ButtonOk->setText(text(4530));
  ButtonCancel->setText(text(4531));
  ButtonRefresh->setText(text(4535));
  ButtonFindMore->setText(text(4536));
  btnUpgrade->setText(text(4541));
  setWindowTitle(text(4534));
  // Text number and width of each column. The order must match the strings AddTCPItems puts in a
  // row, and the serial number must stay in column 1, where selectedSerial reads it. A width of
  // 1600 twips becomes 106 pixels, as the division drops the rest.
  const struct {
    int text, twips;
  } columns[] = {{4543, 1600}, {4545, 1050}, {4546, 1200}, {4547, 1300}, {4548, 400}, {4550, 1300}, {4549, 2500}};
  QStringList headers;
  for (const auto& c : columns) headers << text(c.text);
  CtrlList->setColumnCount(int(headers.size()));
  CtrlList->setHeaderLabels(headers);
  for (int i = 0; i < int(std::size(columns)); ++i) CtrlList->setColumnWidth(i, columns[i].twips / kTwips);
}

void FormSearchTCP::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // Searched on the first showing and on Refresh: searching at every activation would throw
  // away what Find more has just found whenever a box over the dialog closes.
  if (!searched_) {
    // Set before the search, because the search runs the event loop and another show event in
    // between would start a second one.
    searched_ = true;
    CmdSearchRefreshTcpIp();
  }
}

// Closing the window counts as a cancel, so the flag the caller reads must be false by then.
void FormSearchTCP::closeEvent(QCloseEvent* event) {
  SearchOkFlg = false;
  stopWink();
  QDialog::closeEvent(event);
}

// Escape arrives here, and goes the same way as the Cancel button so that the winking stops too.
void FormSearchTCP::reject() { onCancel(); }

bool FormSearchTCP::eventFilter(QObject* watched, QEvent* event) {
  if (watched == CtrlList && event->type() == QEvent::KeyPress) {
    auto* key = static_cast<QKeyEvent*>(event);
    // Return acts as Ok when a row is selected. The key is consumed in either case; otherwise it
    // would go on to the dialog and press the default button.
    if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
      if (!CtrlList->selectedItems().isEmpty()) CmdSearchOk();
      return true;
    }
  }
  return QDialog::eventFilter(watched, event);
}

void FormSearchTCP::stopWink() {
  // WinkIndex is negative while no port winks, and then no call is made. That makes this harmless
  // to run twice, as happens when a closed dialog is also destroyed.
  if (ComSub::WinkIndex >= 0) ComSub::WinkPort("");
}

// Puts the dialog into its searching state. The list is kept for Find more, since the user may
// still leave the input box without an answer. Ok and Upgrade stay off until a row is clicked.
void FormSearchTCP::BeginSearch(bool clear) {
  CtrlList->setFocus();
  if (clear) CtrlList->clear();
  CtrlStatusLine->clear();
  ButtonOk->setEnabled(false);
  btnUpgrade->setEnabled(false);
  // The thread is about to be blocked, so the changes are painted now.
  pump();
}

void FormSearchTCP::EndSearch() { CtrlStatusLine->clear(); }

void FormSearchTCP::CmdSearchRefreshTcpIp() {
  WaitCursor wait;
  BeginSearch(true);
  CtrlStatusLine->setText(text(4537));
  // Without this the message would not appear until SearchAll has returned.
  pump();
  ComSub::SearchAll();
  AddTCPItems();
  EndSearch();
}

// Appends a row for each port the finder holds. The caller clears the list first, or the ports
// would show twice. Without a finder nothing is added.
void FormSearchTCP::AddTCPItems() {
  PortFinder* finder = ComSub::Finder.get();
  const int32_t n = finder ? finder->NoOfFound() : 0;
  const QIcon icon = style()->standardIcon(QStyle::SP_DriveNetIcon);
  for (int32_t i = 0; i < n; ++i) {
    // Each port adds a dot to the status line as a sign of progress; the pump at the end of the
    // loop makes it visible.
    CtrlStatusLine->setText(CtrlStatusLine->text() + QLatin1Char('.'));
    std::shared_ptr<FoundPort> port = finder->FoundPelmar(i);
    if (!port) continue;
    const std::string ip = port->RunningIP();
    auto* row = new QTreeWidgetItem(
        CtrlList, QStringList{qs(port->ControllerName()), qs(port->Serial()), qs(ip == "0.0.0.0" ? std::string() : ip),
                              qs(port->EthernetMAC()), qs(port->UseDHCP() ? "Yes" : "No"), qs(port->DNSname()),
                              qs(port->ControllerDesc())});
    row->setIcon(0, icon);
    pump();
  }
}

void FormSearchTCP::CmdSearchFindMoreTcpIp() {
  WaitCursor wait;
  BeginSearch(false);
  CtrlStatusLine->setText(text(4537));
  pump();
  const std::string title = ansi(text(4538));
  const std::string prompt = ansi(text(4539)) + "\r\n\r\n" + ansi(text(4540));
  std::string answer;
  // The hook, when set, takes the place of the input box. An empty answer from either means the
  // same: leave without a search.
  if (InputBox) {
    answer = InputBox(title, prompt);
  } else {
    bool ok = false;
    answer = ansi(QInputDialog::getText(this, qs(title), qs(prompt), QLineEdit::Normal, QString(), &ok));
    if (!ok) answer.clear();
  }
  // The answer may carry a mask after a slash. The text plc7/24 gives the address plc7 and the
  // mask 24; plc7 alone gives an empty mask.
  const size_t slash = answer.find('/');
  const std::string address = slash == std::string::npos ? answer : answer.substr(0, slash);
  const std::string mask = slash == std::string::npos ? std::string() : answer.substr(slash + 1);
  pump();
  // Nothing to search for. The list still shows the earlier finds, as BeginSearch did not clear
  // it.
  if (address.empty()) {
    EndSearch();
    return;
  }
  ComSub::SearchAddress(address, mask);
  // The old rows go only now that the search is over, and the list is rebuilt from what the finder
  // holds.
  CtrlList->clear();
  AddTCPItems();
  PortFinder* finder = ComSub::Finder.get();
  const int32_t n = finder ? finder->NoOfFound() : 0;
  bool selected = false;
  // Selects the first row that fits and stops there. The loop is bounded by the rows as well as by
  // the finder, because topLevelItem gives a null pointer past the end.
  for (int32_t i = 0; i < n && i < CtrlList->topLevelItemCount() && !selected; ++i) {
    std::shared_ptr<FoundPort> port = finder->FoundPelmar(i);
    if (port && (port->RunningMask() == mask || port->DNSname() == address || port->RunningIP() == address)) {
      CtrlList->setCurrentItem(CtrlList->topLevelItem(i));
      CtrlList->topLevelItem(i)->setSelected(true);
      selected = true;
    }
  }
  // The answer is repeated as typed, mask included, so that the user can spot a slip.
  if (!selected) Host().ShowInfo(ComSub::GetText(4562) + " " + answer);
  EndSearch();
}

std::string FormSearchTCP::selectedSerial() const {
  // The serial number is the key by which the other methods find a port again. Without a selection
  // it is empty, and callers have to cope with that.
  const QList<QTreeWidgetItem*> rows = CtrlList->selectedItems();
  return rows.isEmpty() ? std::string() : ansi(rows.front()->text(1));
}

void FormSearchTCP::onItemClick() {
  // A click on the empty part of the list or one that removes the selection must not leave Ok and
  // Upgrade usable. With a selection, that controller winks so that the user can tell it from the
  // others.
  const bool any = !CtrlList->selectedItems().isEmpty();
  ButtonOk->setEnabled(any);
  btnUpgrade->setEnabled(any);
  if (any) ComSub::WinkPort(selectedSerial());
}

void FormSearchTCP::CmdSearchOk() {
  // The row holds text only, so the port itself is looked up again by its serial number. If it is
  // no longer found, the dialog closes as if cancelled and SearchResult keeps its earlier
  // contents.
  const int32_t index = ComSub::FindPortIndex(selectedSerial(), false);
  std::shared_ptr<FoundPort> port = index >= 0 && ComSub::Finder ? ComSub::Finder->FoundPelmar(index) : nullptr;
  if (!port) {
    CmdSearchClose(false);
    return;
  }
  // This shared record carries the choice out of the dialog; FormComSettings::ShowPortValues reads
  // it afterwards.
  SearchResultRecord& r = ComSub::SearchResult;
  r.Name = port->ControllerName();
  r.Serial = port->Serial();
  r.IP = port->RunningIP();
  r.MAC = port->EthernetMAC();
  r.DHCP = port->UseDHCP();
  r.Desc = port->ControllerDesc();
  r.Subnet = port->RunningMask();
  r.Gateway = port->RunningGW1();
  r.DNSName = port->DNSname();
  // An unset address makes mask and gateway meaningless, so all three are emptied. Name, serial
  // number and DNS name remain to identify the controller.
  if (r.IP == "0.0.0.0") {
    r.IP.clear();
    r.Subnet.clear();
    r.Gateway.clear();
  }
  CmdSearchClose(true);
}

void FormSearchTCP::onCancel() {
  ComSub::WinkPort("");
  CmdSearchClose(false);
}

// The one way out for Ok and Cancel. The flag is set first, as callers read SearchOkFlg and not
// the value of exec. A dialog shown without being modal is only hidden and given its result; a
// modal one also needs done to end exec.
void FormSearchTCP::CmdSearchClose(bool flag) {
  SearchOkFlg = flag;
  stopWink();
  hide();
  setResult(flag ? Accepted : Rejected);
  if (isModal()) done(flag ? Accepted : Rejected);
}

void FormSearchTCP::onUpgrade() {
  // Read before the upgrade starts, since it serves both for the upgrade and for the winking
  // afterwards.
  const std::string serial = selectedSerial();
  // FormComSettings looks at this flag when it is built and leaves its controls unloaded while it
  // is set. It must therefore go back to false after the upgrade, as the last line does.
  ComSub::UpgradeRunning = true;
  ComSub::WinkPort("");
  ComSub::UpgradePortOS(serial);
  ComSub::WinkPort(serial);
  ComSub::UpgradeRunning = false;
}

// ---- FormComSettings

std::function<bool(FormComSettings&)> FormComSettings::SearchDialog = [](FormComSettings& owner) {
  // The search dialog lives only for this call, but its choice outlasts it in
  // ComSub::SearchResult. True means there is a choice to show. The function can be replaced, as
  // it is a static member.
  FormSearchTCP search(&owner);
  search.setModal(true);
  search.exec();
  return search.SearchOkFlg;
};
// Empty until someone sets it; the serial search button checks for that and then does nothing.
std::function<void()> FormComSettings::SearchModules;

// Builds the controls, connects them and then loads TcpSettings into them. The connections come
// before the loading, so that onNameChange already fills the full DNS name while the boxes are
// being set.
FormComSettings::FormComSettings(QWidget* owner) : QDialog(owner) {
  setObjectName(QStringLiteral("FormComSettings"));
  setWindowTitle(QStringLiteral("Communication Settings"));
  // The designed size; the layout makes it larger where the texts need more room.
  resize(7395 / kTwips, 9195 / kTwips);

  Frame1 = named(new QFrame(this), "Frame1");
  Frame1->setFrameShape(QFrame::StyledPanel);
  Image1 = named(new QLabel(Frame1), "Image1");
  LabelCurrentName = plainLabel("LabelCurrentName", QStringLiteral("Current Name:"), Frame1);
  LabelCurrentSerialNo = plainLabel("LabelCurrentSerialNo", QStringLiteral("Serial Number:"), Frame1);
  LabelCurrentEthernet = plainLabel("LabelCurrentEthernet", QStringLiteral("Ethernet Address:"), Frame1);
  LabelCurrentDescription = plainLabel("LabelCurrentDescription", QStringLiteral("Description:"), Frame1);
  CtrlCurrentName = named(new QLineEdit(Frame1), "CtrlCurrentName");
  CtrlCurrentSerialNo = named(new QLineEdit(Frame1), "CtrlCurrentSerialNo");
  CtrlCurrentEthernet = named(new QLineEdit(Frame1), "CtrlCurrentEthernet");
  CtrlCurrentDescription = named(new QLineEdit(Frame1), "CtrlCurrentDescription");
  // These two identify the controller and come from the search, so they cannot be typed in. The
  // window colour shows this.
  for (QLineEdit* locked : {CtrlCurrentSerialNo, CtrlCurrentEthernet}) {
    locked->setReadOnly(true);
    locked->setStyleSheet(QStringLiteral("QLineEdit { background: palette(window); }"));
  }
  auto* current = new QGridLayout(Frame1);
  current->addWidget(Image1, 0, 0, 4, 1);
  addRows(current, 1,
          {{LabelCurrentName, CtrlCurrentName},
           {LabelCurrentSerialNo, CtrlCurrentSerialNo},
           {LabelCurrentEthernet, CtrlCurrentEthernet},
           {LabelCurrentDescription, CtrlCurrentDescription}});

  // Qt makes radio buttons with the same parent exclude one another. This one and rbUseTCP belong
  // to the dialog, rbDHCP and rbIP to FrameTCP, so there are two separate pairs. A changed parent
  // would mix them up.
  rbUseSerial = named(new QRadioButton(QStringLiteral("Use a Serial communication"), this), "rbUseSerial");
  FrameSerial = named(new QFrame(this), "FrameSerial");
  btnCom = named(new QPushButton(QStringLiteral("Communication Tool..."), FrameSerial), "btnCom");
  btnSearchSerial = named(new QPushButton(QStringLiteral("Search..."), FrameSerial), "btnSearchSerial");
  Image2 = named(new QLabel(FrameSerial), "Image2");
  auto* serial = new QHBoxLayout(FrameSerial);
  serial->addWidget(Image2);
  serial->addWidget(btnCom);
  serial->addWidget(btnSearchSerial);
  serial->addStretch(1);

  rbUseTCP = named(new QRadioButton(QStringLiteral("&Use a TCP/IP port in this controller"), this), "rbUseTCP");
  rbUseTCP->setChecked(true);
  FrameTCP = named(new QFrame(this), "FrameTCP");
  btnSearchTCP = named(new QPushButton(QStringLiteral("Search..."), FrameTCP), "btnSearchTCP");
  LabelIPSettings = plainLabel("LabelIPSettings", QStringLiteral("IP Settings"), FrameTCP);
  bold(LabelIPSettings);
  rbDHCP = named(new QRadioButton(QStringLiteral("Obtain IP settings &automatically (by DHCP)"), FrameTCP), "rbDHCP");
  rbDHCP->setChecked(true);
  rbIP = named(new QRadioButton(QStringLiteral("U&se the following IP settings:"), FrameTCP), "rbIP");
  FrameIPsettings = named(new QFrame(FrameTCP), "FrameIPsettings");
  LabelParaIPaddr = plainLabel("LabelParaIPaddr", QStringLiteral("&IP address:"), FrameIPsettings);
  LabelParaSubnetMask = plainLabel("LabelParaSubnetMask", QStringLiteral("Sub&net mask:"), FrameIPsettings);
  LabelParaDefGateway = plainLabel("LabelParaDefGateway", QStringLiteral("Default &gateway:"), FrameIPsettings);
  tbIP = named(new QLineEdit(FrameIPsettings), "tbIP");
  tbSub = named(new QLineEdit(FrameIPsettings), "tbSub");
  tbGateway = named(new QLineEdit(FrameIPsettings), "tbGateway");
  auto* fixed = new QGridLayout(FrameIPsettings);
  addRows(fixed, 0, {{LabelParaIPaddr, tbIP}, {LabelParaSubnetMask, tbSub}, {LabelParaDefGateway, tbGateway}});
  LabelIPInfo = hint("LabelIPInfo",
                     QStringLiteral("You can get IP settings assigned automatically if the network supports this "
                                    "capability (DHCP). Otherwise you have to ask the network administrator for "
                                    "appropriate IP settings."),
                     FrameTCP);
  LabelDNS = plainLabel("LabelDNS", QStringLiteral("DNS Name"), FrameTCP);
  bold(LabelDNS);
  LabelDNSName = plainLabel("LabelDNSName", QStringLiteral("Full DNS Name:"), FrameTCP);
  tbDNSName = named(new QLineEdit(FrameTCP), "tbDNSName");
  tbDNSName->setReadOnly(true);
  tbDNSName->setStyleSheet(QStringLiteral("QLineEdit { background: palette(window); }"));
  LabelDNSInfo[0] = hint("LabelDNSInfo0",
                         QStringLiteral("Enter the host name and domain of the controller. Ask the network "
                                        "administrator for the appropriate domain."),
                         FrameTCP);
  LabelDNSHostName = plainLabel("LabelDNSHostName", QStringLiteral("&Host name:"), FrameTCP);
  tbHostName = named(new QLineEdit(FrameTCP), "tbHostName");
  LabelDNSDomain = plainLabel("LabelDNSDomain", QStringLiteral("&Domain:"), FrameTCP);
  tbDomain = named(new QLineEdit(FrameTCP), "tbDomain");
  LabelDNSInfo[1] = hint("LabelDNSInfo1",
                         QStringLiteral("If the controller is configured to obtain IP settings automatically (by "
                                        "DHCP), this name will be registered in the DNS server. It makes it possible "
                                        "for the main computer to connect to this controller using the DNS name as "
                                        "network address."),
                         FrameTCP);
  LabelDNSInfo[2] = hint(
      "LabelDNSInfo2", QStringLiteral("This requires that the DHCP and DNS servers are able to cooperate."), FrameTCP);
  IconIPsettings = named(new QLabel(FrameTCP), "IconIPsettings");
  IconDomainName = named(new QLabel(FrameTCP), "IconDomainName");
  btnSetup = named(new QPushButton(QStringLiteral("Setup Controller"), FrameTCP), "btnSetup");
  // With a buddy, the underlined letter in a label moves the focus to the box that belongs to it.
  LabelDNSHostName->setBuddy(tbHostName);
  LabelDNSDomain->setBuddy(tbDomain);
  LabelParaIPaddr->setBuddy(tbIP);
  LabelParaSubnetMask->setBuddy(tbSub);
  LabelParaDefGateway->setBuddy(tbGateway);

  auto* tcp = new QGridLayout(FrameTCP);
  // Counts the rows of the grid. The two icons use r without moving it on, so that each shares a
  // row with the heading after it.
  int r = 0;
  tcp->addWidget(btnSearchTCP, r++, 1, 1, 1, Qt::AlignRight);
  tcp->addWidget(IconIPsettings, r, 0);
  tcp->addWidget(LabelIPSettings, r++, 1);
  tcp->addWidget(rbDHCP, r++, 1);
  tcp->addWidget(rbIP, r++, 1);
  tcp->addWidget(FrameIPsettings, r++, 1);
  tcp->addWidget(LabelIPInfo, r++, 1);
  tcp->addWidget(IconDomainName, r, 0);
  tcp->addWidget(LabelDNS, r++, 1);
  tcp->addWidget(LabelDNSName, r++, 1);
  tcp->addWidget(tbDNSName, r++, 1);
  tcp->addWidget(LabelDNSInfo[0], r++, 1);
  tcp->addWidget(LabelDNSHostName, r++, 1);
  tcp->addWidget(tbHostName, r++, 1);
  tcp->addWidget(LabelDNSDomain, r++, 1);
  tcp->addWidget(tbDomain, r++, 1);
  tcp->addWidget(LabelDNSInfo[1], r++, 1);
  tcp->addWidget(LabelDNSInfo[2], r++, 1);
  tcp->addWidget(btnSetup, r++, 1, 1, 1, Qt::AlignRight);

  CmdOk = named(new QPushButton(QStringLiteral("OK"), this), "CmdOk");
  CmdOk->setDefault(true);
  CmdCancel = named(new QPushButton(QStringLiteral("Cancel"), this), "CmdCancel");
  auto* okCancel = new QHBoxLayout;
  okCancel->addStretch(1);
  okCancel->addWidget(CmdOk);
  okCancel->addWidget(CmdCancel);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(Frame1);
  layout->addWidget(rbUseSerial);
  layout->addWidget(FrameSerial);
  layout->addWidget(rbUseTCP);
  layout->addWidget(FrameTCP, 1);
  layout->addLayout(okCancel);

  // Connected to clicked, which setChecked does not send. Code that sets the options itself, such
  // as SetParams and ShowPortValues, must therefore see to it that SetUIState runs afterwards.
  connect(rbUseSerial, &QRadioButton::clicked, this, [this] {
    if (rbUseSerial->isChecked()) SetUIState();
  });
  connect(rbDHCP, &QRadioButton::clicked, this, [this] {
    if (rbDHCP->isChecked()) SetUIState();
  });
  connect(rbIP, &QRadioButton::clicked, this, [this] {
    if (rbIP->isChecked()) SetUIState();
  });
  // Choosing TCP/IP may also start a search, so it has a handler of its own.
  connect(rbUseTCP, &QRadioButton::clicked, this, &FormComSettings::onUseTcp);
  connect(btnCom, &QPushButton::clicked, this,
          [] { toolcommon::GenSub1::StartApplication(u"Prod:\\System\\ChannelTool.Exe", u"/L"); });
  connect(btnSearchSerial, &QPushButton::clicked, this, [] {
    if (SearchModules) SearchModules();
  });
  connect(btnSearchTCP, &QPushButton::clicked, this, &FormComSettings::onSearchTcp);
  connect(btnSetup, &QPushButton::clicked, this, &FormComSettings::onSetup);
  connect(CmdOk, &QPushButton::clicked, this, &FormComSettings::onOk);
  connect(CmdCancel, &QPushButton::clicked, this, &FormComSettings::onCancel);
  // Unlike clicked, textChanged is also sent when code sets the text, so tbDNSName follows on
  // loading too.
  connect(tbHostName, &QLineEdit::textChanged, this, &FormComSettings::onNameChange);
  connect(tbDomain, &QLineEdit::textChanged, this, &FormComSettings::onNameChange);

  // Loading: while an upgrade runs the controls keep their design state.
  Loading = true;
  // Loading is still true after this return, and so SetUIState does nothing from then on in this
  // dialog.
  if (ComSub::UpgradeRunning) return;
  SetParams();
  SetImages();
  SetLanguage();
  // Must be cleared before the next line, as SetUIState returns at once while loading.
  Loading = false;
  SetUIState();
}

bool FormComSettings::ShowDlg(QWidget* owner) {
  // The window flags are passed along because setParent without them would turn the dialog into an
  // embedded child widget.
  if (owner && owner != parentWidget()) setParent(owner, windowFlags());
  setModal(true);
  exec();
  // The answer is the member that onOk and onCancel set, not the value of exec.
  return Result;
}

void FormComSettings::SetParams() {
  const TcpSettingsRecord& t = TcpSettings;
  // Qt ignores the unchecking of the checked button in an exclusive pair; it is the call with true
  // that switches over. Both are made, so the order of the two does not matter.
  rbUseSerial->setChecked(!t.TcpEnabled);
  rbUseTCP->setChecked(t.TcpEnabled);
  rbIP->setChecked(!t.DHCP);
  rbDHCP->setChecked(t.DHCP);
  // Only the boxes of the active way are loaded. With DHCP these are host name and domain, and the
  // full DNS name follows from them through onNameChange.
  if (rbIP->isChecked()) {
    tbIP->setText(qs(t.IP));
    tbSub->setText(qs(t.Subnet));
    tbGateway->setText(qs(t.Gateway));
  } else {
    tbHostName->setText(qs(t.HostName));
    tbDomain->setText(qs(t.Domain));
  }
  CtrlCurrentName->setText(qs(t.CurrentName));
  CtrlCurrentSerialNo->setText(qs(t.CurrentSN));
  CtrlCurrentEthernet->setText(qs(t.CurrentMAC));
  CtrlCurrentDescription->setText(qs(t.CurrentDesc));
}

void FormComSettings::SetImages() {
  // The pictures come from the style in use, so no image files are needed and they match the
  // platform.
  Image1->setPixmap(style()->standardIcon(QStyle::SP_ComputerIcon).pixmap(32, 32));
  Image2->setPixmap(style()->standardIcon(QStyle::SP_DriveNetIcon).pixmap(32, 32));
  IconIPsettings->setPixmap(style()->standardIcon(QStyle::SP_DriveNetIcon).pixmap(24, 24));
  IconDomainName->setPixmap(style()->standardIcon(QStyle::SP_FileDialogInfoView).pixmap(24, 24));
}

void FormComSettings::SetLanguage() {
  QFont f = font();
  f.setFamily(rbUseSerial->font().family());
  setFont(f);
  setWindowTitle(text(4501));
  // Pairs each control with its text number. QWidget is the common type of labels and buttons, so
  // a new control needs no more than a line here. Both search buttons share 4511.
  const std::pair<QWidget*, int> captions[] = {{LabelCurrentName, 4502},
                                               {LabelCurrentSerialNo, 4503},
                                               {LabelCurrentDescription, 4505},
                                               {rbUseSerial, 4508},
                                               {btnCom, 4510},
                                               {btnSearchSerial, 4511},
                                               {rbUseTCP, 4512},
                                               {btnSearchTCP, 4511},
                                               {LabelIPSettings, 4513},
                                               {rbDHCP, 4514},
                                               {rbIP, 4515},
                                               {LabelParaIPaddr, 4516},
                                               {LabelParaSubnetMask, 4517},
                                               {LabelParaDefGateway, 4518},
                                               {LabelIPInfo, 4519},
                                               {LabelDNS, 4520},
                                               {LabelDNSName, 4521},
                                               {LabelDNSInfo[0], 4522},
                                               {LabelDNSInfo[1], 4525},
                                               {LabelDNSInfo[2], 4526},
                                               {LabelDNSHostName, 4523},
                                               {LabelDNSDomain, 4524},
                                               {btnSetup, 4529},
                                               {CmdOk, 4530},
                                               {CmdCancel, 4531}};
  for (const auto& [widget, number] : captions) {
    // setText is not a member of QWidget, so the real type is found first. Anything that is
    // neither label nor button would be passed over.
    if (auto* label = qobject_cast<QLabel*>(widget))
      label->setText(text(number));
    else if (auto* button = qobject_cast<QAbstractButton*>(widget))
      button->setText(text(number));
  }
  // An option is as wide as its caption in the form's font and 300 twips more.
  for (QRadioButton* option : {rbUseSerial, rbUseTCP, rbDHCP, rbIP})
    option->setFixedWidth(QFontMetrics(option->font()).horizontalAdvance(option->text().remove(QLatin1Char('&'))) +
                          300 / kTwips);
}

void FormComSettings::SetUIState() {
  if (Loading) return;
  // The two options are the source; UseTcp and UseFixedIP are copies of them, and onOk decides by
  // UseTcp. All enabling below follows from these two.
  UseTcp = rbUseTCP->isChecked();
  UseFixedIP = rbIP->isChecked();
  // The kind of communication changes with the option itself and does not wait for OK.
  ComSub::ComKind = UseTcp ? ComSub::kTcpIp : ComSub::kSerial;
  for (QWidget* w :
       {static_cast<QWidget*>(FrameSerial), static_cast<QWidget*>(btnCom), static_cast<QWidget*>(btnSearchSerial)})
    w->setEnabled(!UseTcp);
  for (QWidget* w : std::initializer_list<QWidget*>{
           FrameTCP, Frame1, CtrlCurrentName, CtrlCurrentDescription, LabelCurrentName, LabelCurrentSerialNo,
           LabelCurrentEthernet, LabelCurrentDescription, LabelIPSettings, rbDHCP, rbIP, btnSearchTCP, btnSetup})
    w->setEnabled(UseTcp);
  // The address boxes and the DNS boxes exclude each other. TCP/IP with fixed settings enables the
  // first, TCP/IP with DHCP the second, and serial communication neither.
  FrameIPsettings->setEnabled(UseFixedIP);
  for (QWidget* w : std::initializer_list<QWidget*>{LabelParaIPaddr, tbIP, LabelParaSubnetMask, tbSub,
                                                    LabelParaDefGateway, tbGateway, LabelIPInfo})
    w->setEnabled(UseFixedIP && UseTcp);
  for (QWidget* w :
       std::initializer_list<QWidget*>{LabelDNS, tbHostName, tbDomain, LabelDNSName, tbDNSName, LabelDNSInfo[0],
                                       LabelDNSInfo[1], LabelDNSInfo[2], LabelDNSHostName, LabelDNSDomain})
    w->setEnabled(!UseFixedIP && UseTcp);
}

void FormComSettings::onUseTcp() {
  if (!rbUseTCP->isChecked()) return;
  // The controls are switched first, so that the dialog already shows the choice while a search
  // runs.
  SetUIState();
  if (!ComSub::SearchOnTcpSelect) return;
  bool cancelled = false;
  // A port that was found is shown from TcpSettings. If the user broke off, the search dialog
  // opens for a choice by hand. When nothing was found without a cancel, the boxes stay as they
  // are.
  if (ComSub::SearchPort(cancelled, ""))
    ShowPortValues(Source::Settings);
  else if (cancelled)
    onSearchTcp();
}

void FormComSettings::onNameChange() {
  const QString host = tbHostName->text(), domain = tbDomain->text();
  // The dot is set only between two parts that are both filled: plc7 and plant give plc7.plant,
  // while plc7 alone stays plc7.
  tbDNSName->setText(!host.isEmpty() && !domain.isEmpty() ? host + QLatin1Char('.') + domain : host + domain);
}

// Fills the dialog from one of two records, the result of the search or the stored settings. It
// empties the boxes of the way that is not in use, so that StoreParams does not keep leftovers
// from a controller shown before.
void FormComSettings::ShowPortValues(Source source) {
  const bool fromSearch = source == Source::SearchResult;
  const SearchResultRecord& s = ComSub::SearchResult;
  const TcpSettingsRecord& t = TcpSettings;
  // A result without a serial number names no controller, so the present display is kept.
  if (fromSearch && s.Serial.empty()) return;
  CtrlCurrentName->setText(qs(fromSearch ? s.Name : t.CurrentName));
  CtrlCurrentSerialNo->setText(qs(fromSearch ? s.Serial : t.CurrentSN));
  CtrlCurrentEthernet->setText(qs(fromSearch ? s.MAC : t.CurrentMAC));
  CtrlCurrentDescription->setText(qs(fromSearch ? s.Desc : t.CurrentDesc));
  const bool dhcp = fromSearch ? s.DHCP : t.DHCP;
  rbIP->setChecked(!dhcp);
  rbDHCP->setChecked(dhcp);
  if (!dhcp) {
    tbIP->setText(qs(fromSearch ? s.IP : t.IP));
    tbSub->setText(qs(fromSearch ? s.Subnet : t.Subnet));
    tbGateway->setText(qs(fromSearch ? s.Gateway : t.Gateway));
    // Fixed settings are shown without DNS data, so the three boxes are emptied and the DNS part
    // below is skipped.
    tbDNSName->clear();
    tbHostName->clear();
    tbDomain->clear();
    SetUIState();
    return;
  }
  tbIP->clear();
  tbSub->clear();
  tbGateway->clear();
  // Only a search result wipes the names, as they belong to another controller. From the settings
  // the host and domain stay, unless a full name below replaces them.
  if (fromSearch) {
    tbDNSName->clear();
    tbHostName->clear();
    tbDomain->clear();
  }
  const std::string dns = fromSearch ? s.DNSName : t.FullDNS;
  if (!dns.empty()) {
    // The first dot separates host and domain: plc7.plant.local gives the host plc7 and the domain
    // plant.local. A found name without a dot is taken as a host alone, and one from the settings
    // changes nothing.
    const size_t dot = dns.find('.');
    if (dot == std::string::npos) {
      if (fromSearch) {
        tbHostName->setText(qs(dns));
        tbDNSName->setText(qs(dns));
      }
    } else {
      tbHostName->setText(qs(dns.substr(0, dot)));
      tbDomain->setText(qs(dns.substr(dot + 1)));
      // Set last, because each setText above already ran onNameChange, the first of them with the
      // domain from before.
      tbDNSName->setText(qs(dns));
    }
  }
  // The options were changed by code, which sends no clicked signal, so the enabling is brought
  // into line here.
  SetUIState();
}

// Takes over every box into TcpSettings, whichever way is active, so disabled boxes are stored
// with what they hold. Both onSetup and onOk need this before they use the record.
void FormComSettings::StoreParams() {
  TcpSettingsRecord& t = TcpSettings;
  t.TcpEnabled = rbUseTCP->isChecked();
  t.DHCP = rbDHCP->isChecked();
  t.IP = ansi(tbIP->text());
  t.Subnet = ansi(tbSub->text());
  t.Gateway = ansi(tbGateway->text());
  t.FullDNS = ansi(tbDNSName->text());
  t.HostName = ansi(tbHostName->text());
  t.Domain = ansi(tbDomain->text());
  t.CurrentName = ansi(CtrlCurrentName->text());
  t.CurrentSN = ansi(CtrlCurrentSerialNo->text());
  t.CurrentMAC = ansi(CtrlCurrentEthernet->text());
  t.CurrentDesc = ansi(CtrlCurrentDescription->text());
}

void FormComSettings::onSearchTcp() {
  // Without a search function, or when the search was left without a choice, the boxes keep their
  // values.
  if (SearchDialog && SearchDialog(*this)) ShowPortValues(Source::SearchResult);
}

void FormComSettings::onSetup() {
  WaitCursor wait;
  // CmdSetup works with TcpSettings, so the boxes must be stored first. This also makes the serial
  // numbers that it compares equal.
  StoreParams();
  CmdSetup();
}

void FormComSettings::CmdSetup() {
  WaitCursor wait;
  // The dialog is locked during the setup, so that a second click cannot start another one.
  setEnabled(false);
  // Set up only if the record still describes the controller on display. If not, nothing is sent
  // and no message appears.
  if (TcpSettings.CurrentSN == ansi(CtrlCurrentSerialNo->text())) {
    if (ComSub::SetupPort())
      Host().ShowInfo(TcpSettings.CurrentName + " " + ComSub::GetText(4558));
    else
      Host().ShowInfo(ComSub::GetText(4559));
  }
  // Reached on each path above, since a dialog left disabled could not be closed from its own
  // buttons.
  setEnabled(true);
}

// With TCP/IP the boxes are stored and the port is committed and tried out; with serial
// communication the record is only marked. Either way the dialog ends with true, even when the
// controller did not answer.
void FormComSettings::onOk() {
  {
    // The inner block ends the hourglass before the dialog is hidden.
    WaitCursor wait;
    if (UseTcp) {
      StoreParams();
      // The port is found by its serial number. Settings for a controller that is not among the
      // found ones are stored without contacting it.
      const int32_t index = ComSub::FindPortIndex(TcpSettings.CurrentSN, false);
      std::shared_ptr<FoundPort> port = index >= 0 && ComSub::Finder ? ComSub::Finder->FoundPelmar(index) : nullptr;
      if (port) {
        // Commit comes before the session port is asked for, and that port is what the poll below
        // uses.
        port->Commit(true);
        ComSub::VEKcomPort = port->TempSessionVEKcomPort();
        // The addresses are read once, so that the poll and the later adoption work with the same
        // pair.
        const int16_t pla = TheModule().GetPla(), ela = TheModule().GetEla();
        int32_t error = 0;
        // No answer may mean that the controller has another address. It is then looked for, and
        // if found, the old and the new pair are handed on for adoption. Only when that fails too
        // does the user get a message.
        if (!toolcommon::VEKCOM::PollModule(ComSub::VEKcomPort, pla, ela, kNoLostMessage, error,
                                            toolcommon::fromAnsi(TcpSettings.CurrentName))) {
          int16_t foundPla = 0, foundEla = 0;
          if (ComSub::FindControllerAddress(foundPla, foundEla))
            ComSub::AdoptControllerAddress(pla, ela, foundPla, foundEla);
          else
            Messages().ShowMessage(ComSub::GetText(4561));
        }
      }
    } else {
      // The controller's identity is emptied, as it applies to TCP/IP only. The address and DNS
      // fields are not touched, so they are there again when the user returns to TCP/IP.
      TcpSettingsRecord& t = TcpSettings;
      t.TcpEnabled = false;
      t.CurrentName.clear();
      t.CurrentSN.clear();
      t.CurrentMAC.clear();
      t.CurrentDesc.clear();
    }
    Result = true;
  }
  hide();
  if (isModal()) done(Accepted);
}

// Reports false and writes nothing back. What onSetup has already stored in TcpSettings stays
// there.
void FormComSettings::onCancel() {
  Result = false;
  hide();
  if (isModal()) done(Rejected);
}

// ---- FormSearchModules

FormSearchModules::FormSearchModules(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("FormSearchModules"));
  setWindowFlags(windowFlags() & ~(Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint));
  setSizeGripEnabled(true);
  setWindowTitle(text(640));
  ParamListLabel = plainLabel("ParamListLabel", QString(), this);
  ParamList = named(new QTreeWidget(this), "ParamList");
  ParamList->setRootIsDecorated(false);
  ActionButton = named(new QPushButton(text(641), this), "ActionButton");
  ActionButton->setDefault(true);
  CloseButton = named(new QPushButton(text(643), this), "CloseButton");
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(ActionButton);
  buttons->addWidget(CloseButton);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(ParamListLabel);
  layout->addWidget(ParamList, 1);
  layout->addLayout(buttons);
  resize(480, 360);

  // The search blocks the thread, and this callback lets window messages through meanwhile.
  // Without it the button could not be pressed to stop the search.
  search_.Pump = pump;
  search_.OnLabel = [this](const std::string& t) { ParamListLabel->setText(qs(t)); };
  search_.OnRow = [this](const ModuleSearch::Row& row) { addRow(row); };
  connect(ActionButton, &QPushButton::clicked, this, &FormSearchModules::OnAction);
  connect(CloseButton, &QPushButton::clicked, this, [this] {
    hide();
    if (isModal()) done(Accepted);
  });
}

bool FormSearchModules::ShowDlg(QWidget* parent) {
  // The flags go along for the same reason as in FormComSettings::ShowDlg: the dialog must remain
  // a window.
  if (parent && parent != parentWidget()) setParent(parent, windowFlags());
  // This also creates the four columns, so it comes before sizeColumns. The order is the one
  // addRow uses.
  ParamList->setHeaderLabels({text(633), text(634), text(646), text(647)});
  sizeColumns();
  setModal(true);
  exec();
  return true;
}

void FormSearchModules::OnAction() {
  // One button starts and stops. While Search runs below, a click comes back into this method
  // through the pump, finds the flag set and only asks for the stop; the outer call then finishes
  // and tidies up.
  if (searching_) {
    search_.Stop();
    return;
  }
  searching_ = true;
  // The state of this button doubles as the sign that a search is running. closeEvent, reject and
  // keyPressEvent all go by it, so it must be enabled again after every search.
  CloseButton->setEnabled(false);
  ActionButton->setText(text(642));
  ParamList->clear();
  // Handed over at each start, so a change to the member takes effect with the next search.
  search_.ReqTesSw = ReqTesSw;
  search_.Search();
  CloseButton->setEnabled(true);
  ActionButton->setText(text(641));
  searching_ = false;
}

void FormSearchModules::addRow(const ModuleSearch::Row& row) {
  // The new item attaches itself to the list, which owns it from then on; clear in OnAction
  // deletes it.
  new QTreeWidgetItem(ParamList,
                      QStringList{QString::number(row.pla), QString::number(row.ela), qs(row.model), qs(row.version)});
}

void FormSearchModules::closeEvent(QCloseEvent* event) {
  // Not while a search runs, whatever asks for the close.
  if (!CloseButton->isEnabled()) {
    // An ignored event leaves the window open, so the dialog is not closed underneath the running
    // Search.
    event->ignore();
    return;
  }
  QDialog::closeEvent(event);
}

void FormSearchModules::reject() {
  if (!CloseButton->isEnabled()) {
    // As a search is running, this stops it and does not close the dialog. Another reject after it
    // has ended does.
    OnAction();
    return;
  }
  QDialog::reject();
}

void FormSearchModules::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape) {
    // Escape presses the Close button when idle and so ends the dialog with Accepted, not with
    // Rejected as reject would. During a search it stops that first.
    if (CloseButton->isEnabled())
      CloseButton->click();
    else
      OnAction();
    return;
  }
  QDialog::keyPressEvent(event);
}

void FormSearchModules::resizeEvent(QResizeEvent* event) {
  // The base class lays the list out anew first, so that sizeColumns measures its new width.
  QDialog::resizeEvent(event);
  sizeColumns();
}

void FormSearchModules::sizeColumns() {
  const int width = ParamList->viewport()->width();
  // Shares of the visible width: 480 pixels give 80, 80, 96 and 96. The last column of a tree view
  // stretches by default and takes up the rest.
  const int parts[] = {width / 6, width / 6, width / 5, width / 5};
  for (int i = 0; i < 4; ++i) ParamList->setColumnWidth(i, parts[i]);
}

void InstallComSettingsDialog() {
  // Lets ComSub open the settings without knowing the dialog class; this must run before anyone
  // asks ComSub for them. Each call builds a new dialog, which therefore loads the present
  // TcpSettings.
  ComSub::SetComSettingsOpener([](int16_t kind) {
    FormComSettings dlg(QApplication::activeWindow());
    // Set after the constructor has run, so the loading done there cannot depend on it.
    dlg.IsAirUnit = kind != 0;
    return dlg.ShowDlg(QApplication::activeWindow());
  });
}

}  // namespace vek::halda
