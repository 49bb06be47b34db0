// The optimiser's walk as first described, for comparison: after each change it finds its place
// again by counting from the head of the list, which makes it quadratic.
#pragma once

#include "vekl/code_layout.h"

namespace vek::vekl::testing {

inline void OptimiseByIndex(VEKcolSeq& seq) {
  for (bool changed = true; changed;) {
    changed = false;
    size_t i = 0;
    for (VcNode* node = seq.First(); node; ++i) {
      if (node->data->Optimize(seq)) {
        changed = true;
        node = seq.First();
        for (size_t k = 0; k < i && node; ++k) node = node->next;
      }
      if (node) node = node->next;
    }
    for (VcNode* node = seq.First(); node;) {
      VcNode* after = node->next;
      if (!node->data->IsJumpTarget() && node->data->IsNoop()) {
        seq.Remove(node);
        changed = true;
      }
      node = after;
    }
  }
  VcNode* first = seq.First();
  if (first && !first->data->IsJumpTarget() && first->data->IsNoop()) seq.Remove(first);
}

}  // namespace vek::vekl::testing
