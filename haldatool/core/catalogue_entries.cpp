// The compiled table of single catalogue definitions.
#include "haldacore/catalogue_entries.h"

namespace vek::halda {

namespace {
constexpr CatalogueEntry kEntries[] = {
#include "catalogue_entries.inc"
};
}  // namespace

std::span<const CatalogueEntry> CatalogueEntries() { return kEntries; }

}  // namespace vek::halda
