// The server's window.
#include "server_window.h"

#include <QCloseEvent>

namespace vek::server {

// Builds the window's buttons and labels as its children and connects each click to a routine
// supplied by the caller. Dial and hang-up show the text their routine returns, or a fixed text if
// none was given. Exit only closes the window, so it takes the same path through closeEvent as the
// title bar's close button.
ServerWindow::ServerWindow(Actions actions) : actions_(std::move(actions)) {
  setWindowTitle("VEKcom 32-bit deamon");
  setObjectName("VEKcom32");
  // Position and size as the window has always had them: left, top, right, bottom.
  setGeometry(20, 20, 680, 580);
  dial_ = button(770, "&Dial", 50, 50, 150, 80);
  hangUp_ = button(771, "&Hang Up", 160, 50, 260, 80);
  exit_ = button(772, "&Exit", 50, 440, 150, 470);
  refresh_ = button(775, "&Refresh Modems", 50, 140, 180, 170);
  state_ = label(773, "modem off", 50, 85, 260, 105);
  list_ = label(774, "Modems:", 50, 180, 600, 400);
  stats_ = label(777, "Modem Stats:", 270, 35, 470, 125);
  list_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  stats_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  QObject::connect(dial_, &QPushButton::clicked, this,
                   [this] { showText(state_, actions_.dial ? actions_.dial() : std::string(kNoModemToDial)); });
  QObject::connect(hangUp_, &QPushButton::clicked, this,
                   [this] { showText(state_, actions_.hangUp ? actions_.hangUp() : std::string(kNoModemToHangUp)); });
  QObject::connect(refresh_, &QPushButton::clicked, this, [this] { refresh(); });
  QObject::connect(exit_, &QPushButton::clicked, this, [this] { close(); });
}

// Takes edges, while Qt wants a size: 50, 50, 150, 80 gives a button 100 wide and 30 high. The id
// becomes the object name, by which the widget can be found.
QPushButton* ServerWindow::button(int id, const char* text, int left, int top, int right, int bottom) {
  auto* b = new QPushButton(QString::fromUtf8(text), this);
  b->setObjectName(QString::number(id));
  b->setGeometry(left, top, right - left, bottom - top);
  return b;
}

QLabel* ServerWindow::label(int id, const char* text, int left, int top, int right, int bottom) {
  auto* l = new QLabel(QString::fromUtf8(text), this);
  l->setObjectName(QString::number(id));
  l->setGeometry(left, top, right - left, bottom - top);
  return l;
}

// An empty text leaves the label's previous text standing.
void ServerWindow::showText(QLabel* label, const std::string& text) {
  if (!text.empty()) label->setText(QString::fromStdString(text));
}

void ServerWindow::refresh() {
  if (actions_.modemState) showText(state_, actions_.modemState());
  if (actions_.modemStatistics) showText(stats_, actions_.modemStatistics());
  // Set directly, not through showText, so an empty list clears the old entries.
  list_->setText(QString::fromStdString(actions_.modemList ? actions_.modemList() : std::string()));
}

void ServerWindow::closeEvent(QCloseEvent* event) {
  // Tells the owner before the close is accepted; main's routine quits the main loop here, which
  // starts the server's orderly end.
  if (actions_.closed) actions_.closed();
  event->accept();
}

}  // namespace vek::server
