// System information: the default printer, process ids, keeping rectangles on the desktop,
// bringing windows forward and the heap report.
#include "sysinfo/system_services.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <string>

#include "msgsystem/msg_put.h"
#include "platform/endpoint.h"
#include "platform/heap_info.h"
#include "platform/printer.h"
#include "platform/process.h"
#include "platform/process_handle.h"
#include "vekglib/codepages.h"
#include "vekglib/message_box.h"
#include "vekglib/messages.h"
#include "vekglib/sysinfo.h"

namespace vek {
namespace {

// Without a window library: one screen of 1024 × 768 at 96 pixels per inch.
class PlainDesktop : public DesktopProvider {
 public:
  std::vector<Monitor> monitors() override { return {{{0, 0, 1024, 768}, {0, 0, 1024, 768}}}; }
  int dpiX() override { return 96; }
  int dpiY() override { return 96; }
};

PlainDesktop g_plainDesktop;
// Null means that nothing is registered. Only the pointer is kept, so a provider has to be
// unregistered before it is destroyed.
std::atomic<DesktopProvider*> g_desktop{nullptr};

// Area shared by both rectangles, in 64 bits because the product of two 32-bit extents can exceed
// 32 bits. Both extents must be positive: two negative ones would multiply to a positive area.
// {940, 100, 1030, 200} against {0, 0, 1000, 800} gives 60 * 100 = 6000.
int64_t overlap(const VEKRECT& a, const VEKRECT& b) {
  const int64_t w = int64_t(std::min(a.right, b.right)) - std::max(a.left, b.left);
  const int64_t h = int64_t(std::min(a.bottom, b.bottom)) - std::max(a.top, b.top);
  return w > 0 && h > 0 ? w * h : 0;
}

// Distance squared between the rectangles (0 when they touch or overlap).
int64_t distance(const VEKRECT& a, const VEKRECT& b) {
  const int64_t dx = std::max<int64_t>({0, int64_t(b.left) - a.right, int64_t(a.left) - b.right});
  const int64_t dy = std::max<int64_t>({0, int64_t(b.top) - a.bottom, int64_t(a.top) - b.bottom});
  return dx * dx + dy * dy;
}

std::string ansiOfUtf8(const std::string& text) { return cp::utf8ToAnsi(text); }

// Top bit of the flags, so windowOperation casts them to unsigned before testing it. It combines
// with bit 0: 0x80000001 searches by class name and stays silent.
constexpr uint32_t kNoMessage = 0x80000000u;

}  // namespace

// Hands back the provider registered before, or null, so that a caller can put it back later.
DesktopProvider* setDesktopProvider(DesktopProvider* provider) { return g_desktop.exchange(provider); }

DesktopProvider& desktop() {
  DesktopProvider* p = g_desktop.load();
  return p ? *p : g_plainDesktop;
}

VEKRECT nearestWorkArea(const VEKRECT& rect) {
  const std::vector<DesktopProvider::Monitor> monitors = desktop().monitors();
  if (monitors.empty()) return g_plainDesktop.monitors().front().workArea;
  const DesktopProvider::Monitor* best = &monitors.front();
  // Starting at -1 lets the first monitor win even with an overlap of 0, so `bestDistance` is a
  // real distance from then on.
  int64_t bestOverlap = -1, bestDistance = INT64_MAX;
  for (const auto& m : monitors) {
    const int64_t o = overlap(rect, m.bounds), d = distance(rect, m.bounds);
    // Distance decides only while no monitor overlaps the rectangle. Among equal overlaps above 0
    // the earlier monitor stays. The choice uses the full bounds, while the result is the work
    // area, so a rectangle lying wholly under a panel still belongs to that panel's monitor.
    if (o > bestOverlap || (o == 0 && bestOverlap == 0 && d < bestDistance)) {
      best = &m;
      bestOverlap = o;
      bestDistance = d;
    }
  }
  return best->workArea;
}

void keepInside(VEKRECT& r, const VEKRECT& area) {
  auto shift = [&](int32_t dx, int32_t dy) {
    r.left += dx;
    r.right += dx;
    r.top += dy;
    r.bottom += dy;
  };
  // Right and bottom go first so that left and top have the last word: a rectangle too large for
  // the area ends up aligned to its top left corner. With the area {0, 0, 1000, 760}, left and
  // right of -50 and 1100 become -150 and 1000, then 0 and 1150.
  if (r.right > area.right) shift(area.right - r.right, 0);
  if (r.bottom > area.bottom) shift(0, area.bottom - r.bottom);
  if (r.left < area.left) shift(area.left - r.left, 0);
  if (r.top < area.top) shift(0, area.top - r.top);
  // The shifts keep the size, so clipping changes only a rectangle wider or higher than the area.
  // In the example above the right edge drops from 1150 to 1000.
  r.left = std::max(r.left, area.left);
  r.top = std::max(r.top, area.top);
  r.right = std::min(r.right, area.right);
  r.bottom = std::min(r.bottom, area.bottom);
}

PrinterTexts defaultPrinterTexts() {
  platform::PrinterInfo printer;
  platform::defaultPrinter(printer);
  return {ansiOfUtf8(printer.name), ansiOfUtf8(printer.driver), ansiOfUtf8(printer.port)};
}

uint32_t processIdFromHandle(intptr_t process) {
  if (process == -1) return platform::currentProcessId();
  // The range is checked before the cast, so that a large value cannot be narrowed into the number
  // of some other handle.
  if (process < 0 || process > INT32_MAX) return 0;
  return platform::processIdOfHandle(platform::NativeHandle(process));
}

void adjustPositionRect(VEKRECT& rect, bool twips) {
  DesktopProvider& d = desktop();
  // Twips per pixel, separate for each axis: 1440 / 96 = 15 and 1440 / 120 = 12. The lower bound
  // of 1 prevents a division by zero if a provider reports no resolution.
  const double perX = 1440.0 / std::max(1, d.dpiX()), perY = 1440.0 / std::max(1, d.dpiY());
  VEKRECT r = rect;
  if (twips) {
    r.left = int32_t(std::trunc(r.left / perX));
    r.right = int32_t(std::trunc(r.right / perX));
    r.top = int32_t(std::trunc(r.top / perY));
    r.bottom = int32_t(std::trunc(r.bottom / perY));
  }
  // Monitors are measured in pixels, so this step has to stand between the two conversions. Edges
  // that are no whole number of pixels come back rounded toward zero: at 15 twips per pixel, 1000
  // becomes 66 and returns as 990.
  keepInside(r, nearestWorkArea(r));
  if (twips) {
    r.left = int32_t(std::trunc(r.left * perX));
    r.right = int32_t(std::trunc(r.right * perX));
    r.top = int32_t(std::trunc(r.top * perY));
    r.bottom = int32_t(std::trunc(r.bottom * perY));
  }
  rect = r;
}

int32_t windowOperation(const char* name, int32_t flags, int32_t* errorBits, windows::Operation operation) {
  if (errorBits) *errorBits = 0;
  windows::Found found;
  // A post that fails is treated like a window that was not found: error bit 1, the message unless
  // silenced, and 0 as the result.
  if (name && windows::find(name, (flags & 1) != 0, found) &&
      !platform::postWindowMessage(found.helpWindow, found.message, found.token, int64_t(operation))) {
    // `visible` is the state recorded in the directory when the window was found, before its owner
    // has acted on the request.
    if (operation == windows::kRestore && !found.visible && errorBits) *errorBits |= 2;
    return -1;
  }
  if (errorBits) *errorBits |= 1;
  if (!(uint32_t(flags) & kNoMessage))
    vek::msgsystem::putText("VEKlib: Failing window operation by name: Window not found.", 0);
  return 0;
}

void showHeap() {
  const platform::HeapInfo heap = platform::processHeapInfo();
  if (heap.usedBytes == 0) {
    showMessageBox("Heap is empty (!)", "Show Heap", kMbOk);
    return;
  }
  const std::string text = "Heap: " + std::to_string(heap.usedBytes) + " bytes in use, " +
                           std::to_string(heap.mappedChunks) + " of them in blocks mapped on their own; " +
                           std::to_string(heap.freeBytes) + " bytes free in " + std::to_string(heap.freeChunks) +
                           " free blocks. ";
  vek::msgsystem::putText(text.c_str(), 0x40000002u);
}

}  // namespace vek
