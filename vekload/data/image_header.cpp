// The image headers' pages and the per-class page lengths.
#include "vekload/image_header.h"

#include <algorithm>
#include <cstring>

namespace vek::load {

void CImageHeader::SetSegment(int index, const uint8_t* bytes, int length) {
  if (index < 0) return;
  // Pages may come in any order here: setting index 3 first creates pages 0 to 2 filled with
  // zeros.
  if (size_t(index) >= pages_.size()) pages_.resize(size_t(index) + 1, CodePage{});
  CodePage& page = pages_[size_t(index)];
  // Clears what an earlier call left, so a shorter segment ends in zeros.
  page.fill(0);
  const int n = std::clamp(length, 0, int(kCodePageSize));
  if (bytes && n > 0) std::memcpy(page.data(), bytes, size_t(n));
}

void CTaskImageHeader::Init(const TaskLoadValues& values) {
  values_ = values;
  pla_ = values.pla;
  ela_ = values.ela;
  number_ = values.task;
}

void CTextsHeader::SetText(int n, const std::string& text, uint8_t size) {
  if (n < 0 || n > 255) return;
  texts_[n] = {text, size};
  // One more than the highest number, not a count of texts: text 7 alone gives 8.
  entries_ = std::max(entries_, n + 1);
}

const std::string& CTextsHeader::Text(int n) const {
  // Gives a missing text a lasting object to refer to.
  static const std::string none;
  const auto it = texts_.find(n);
  return it == texts_.end() ? none : it->second.first;
}

uint8_t CTextsHeader::Size(int n) const {
  const auto it = texts_.find(n);
  return it == texts_.end() ? 0 : it->second.second;
}

// Pages before the last one count as full.
int CVPacImageHeader::PageLength(int i) const { return i == PagesHeld() - 1 ? lastLength_ : int(kCodePageSize); }

void CVPacImageHeader::SetSegment(int index, const uint8_t* bytes, int length) {
  CImageHeader::SetSegment(index, bytes, length);
  // The latest call decides the length, so the last page has to be set last.
  lastLength_ = uint8_t(std::clamp(length, 0, int(kCodePageSize)));
}

void CAPacImageHeader::SetSegment(int index, const uint8_t* bytes, int length) {
  CImageHeader::SetSegment(index, bytes, length);
  // Just page 0 sets the length here, so the order of the calls does not matter.
  if (index == 0) lastLength_ = uint8_t(std::clamp(length, 0, int(kCodePageSize)));
}

}  // namespace vek::load
