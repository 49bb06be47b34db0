// The load steps of the images by phase: tasks (stop, remove, load, define, wait, start),
// data packages (the unchanged check, remove, create, fill) and a controller's texts.
#pragma once

#include "vekload/image_header.h"
#include "vekload/load_session.h"

namespace vek::load {

/// A task image's step of phase n (3, 5, 6, 7, 13, 14, 15, 16, 18; others do nothing). Nothing
/// happens for a failed image except in phase 18.
void TaskImagePhase(LoadContext& ctx, CTaskImageHeader& image, int n);

/// A package image's step of phase n (3, 9, 12, 18).
void PackageImagePhase(LoadContext& ctx, CDPacImageHeader& image, int n);
/// The phase-3 check whether the controller's package can be overwritten in place.
void CheckUnchanged(LoadContext& ctx, CDPacImageHeader& image);

/// A texts image's step of phase n (11 loads the texts, 18 reports).
void TextsImagePhase(LoadContext& ctx, CTextsHeader& image, int n);

}  // namespace vek::load
