// The output window's cost per line: PutError into the default handler's window beside appending
// the same lines to a plain QTextEdit that scrolls sideways as the window's does (and, for
// comparison, to one that wraps its lines), on the offscreen platform. The cost per line must
// stay flat: 10000 lines take about ten times what 1000 take.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QTextCursor>
#include <QTextEdit>
#include <string>

#include "client_context.h"
#include "error_output_form.h"
#include "ratio_reporter.h"
#include "vekglib/messages.h"
#include "vekload/ui/default_handler.h"

extern "C" vek::load::IOutputWindow* VEKloadCreateOutputWindow(vek::load::IOutputWindowOwner& owner);

namespace {

using namespace vek::load;

class Context : public CClientContext {
 public:
  void ReportStillRunning(int, int, int) override {}
  void CancelSession() override {}
};

std::string line(int i) {
  return "Demo.tse(" + std::to_string(i) + "): the name 'Valve" + std::to_string(i) + "' is unknown";
}

void WindowPutError(benchmark::State& state) {
  const int lines = int(state.range(0));
  for (auto _ : state) {
    Context session;
    session.VisibleWindow = false;
    CDefaultHandler handler(session);
    handler.SetFile("Demo.tse", nullptr);
    for (int i = 0; i < lines; ++i) handler.PutError(line(i), 0);
    benchmark::DoNotOptimize(handler.committedEnd());
  }
  state.SetItemsProcessed(state.iterations() * lines);
}

// range(1): 0 lines are not wrapped (as in the window), 1 they are wrapped at the width.
void PlainTextEditAppend(benchmark::State& state) {
  const int lines = int(state.range(0));
  for (auto _ : state) {
    QTextEdit edit;
    edit.setReadOnly(true);
    if (state.range(1) == 0) edit.setLineWrapMode(QTextEdit::NoWrap);
    // The error style's format, as the window writes it.
    QTextCharFormat format;
    format.setFontFamilies({"Arial"});
    format.setFontPointSize(9.0);
    format.setFontWeight(QFont::Normal);
    format.setFontItalic(false);
    format.setFontUnderline(false);
    format.setFontStrikeOut(false);
    format.setForeground(QColor(128, 0, 0));
    QTextCursor cursor(edit.document());
    cursor.insertText("Demo.tse:\n");
    for (int i = 0; i < lines; ++i) {
      cursor.movePosition(QTextCursor::End);
      cursor.insertText(QString::fromStdString(line(i) + "\n"), format);
      edit.setTextCursor(cursor);
      edit.ensureCursorVisible();
    }
    benchmark::DoNotOptimize(edit.document()->characterCount());
  }
  state.SetItemsProcessed(state.iterations() * lines);
}

}  // namespace

BENCHMARK(WindowPutError)
    ->Arg(1000)
    ->Arg(10000)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);
BENCHMARK(PlainTextEditAppend)
    ->Args({1000, 0})
    ->Args({10000, 0})
    ->Args({10000, 1})
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  static int qtArgc = 1;
  static char name[] = "output_window_bench";
  static char* qtArgv[] = {name, nullptr};
  QApplication app(qtArgc, qtArgv);
  VEKmsgRegProcClient("output_window_bench", 0, nullptr, 0, 0);
  SetOutputWindowMaker(&VEKloadCreateOutputWindow);
  vek::bench::interleaveRepetitions(argc, argv);
  // The window beside the plain text area, 10000 lines beside 1000 (flat: about 10), and the
  // window beside a text area that wraps its lines (which lays out far less).
  const int result =
      vek::bench::runWithRatios(argc, argv,
                                {{"WindowPutError/10000/repeats:5", "PlainTextEditAppend/10000/0/repeats:5"},
                                 {"WindowPutError/10000/repeats:5", "WindowPutError/1000/repeats:5"},
                                 {"PlainTextEditAppend/10000/0/repeats:5", "PlainTextEditAppend/1000/0/repeats:5"},
                                 {"WindowPutError/10000/repeats:5", "PlainTextEditAppend/10000/1/repeats:5"}});
  SetOutputWindowMaker(nullptr);
  VEKmsgUnRegProcClient(0, 0);
  return result;
}
