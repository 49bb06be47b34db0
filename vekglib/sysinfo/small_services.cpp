// Small services: the allocator with a warning and the holder of one automation string.
#include <cstdlib>
#include <new>

#include "components/variants.h"
#include "vekglib/bstr.h"
#include "vekglib/codepages.h"
#include "vekglib/message_box.h"
#include "vekglib/sysinfo.h"

namespace vek {

// Allocates raw blocks, trying twice before a message box reports failure, and keeps one owned
// BSTR with its length. Text of other kinds is converted first and then goes through Assign.
void* DPmalloc(size_t bytes) {
  if (void* block = std::malloc(bytes)) return block;
  if (void* block = std::malloc(bytes)) return block;
  showMessageBox("Fatal memory allocation error", "VEKlib.DPmalloc", kMbOk | kMbIconHand);
  return nullptr;
}

void DPfree(void* block) { std::free(block); }

void CBstrHolder::Assign(std::u16string_view text) {
  // The new string is made before the old one is freed, so a failed allocation throws with the
  // holder unchanged, and `text` may view the held string.
  BSTR made = bstrAlloc(text);
  if (!made) throw std::bad_alloc();
  Free();
  text_ = made;
  length_ = uint32_t(text.size());
}

void CBstrHolder::AssignAnsi(std::string_view text) { Assign(cp::ansiToWide(text)); }

void CBstrHolder::AssignVariant(const VARIANT& value) {
  if (value.vt == VT_BSTR) return Assign(bstrView(value.bstrVal));
  VARIANT text;
  component::variantInit(&text);
  // A value that cannot become text leaves an empty string, not the previous one.
  if (component::variantChangeTypeEx(&text, &value, 0, 0, VT_BSTR) < 0 || text.vt != VT_BSTR) {
    component::variantClear(&text);
    return AssignEmpty();
  }
  Assign(bstrView(text.bstrVal));
  component::variantClear(&text);
}

void CBstrHolder::Free() {
  if (text_) bstrFree(text_);
  text_ = nullptr;
  length_ = 0;
}

}  // namespace vek
