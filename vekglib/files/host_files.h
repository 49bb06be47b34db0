// The host files behind a file object: the open file, and the target an open that replaces a
// file holds until it commits.
#pragma once

#include "platform/file.h"
#include "vekglib/vekfile.h"

namespace vek::files {

struct CVEKfileBase::HostFiles {
  platform::File file;
  platform::File targetHold;
};

}  // namespace vek::files
