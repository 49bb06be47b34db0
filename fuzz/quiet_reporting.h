// What the reader fuzz targets share: boxes answered at once (with their default, and assertion
// boxes with Ignore, as an unattended program answers them) and an error sink that keeps
// nothing, so that a run spends its time reading.
#pragma once

#include <cstdint>

#include "vekglib/intp_error.h"
#include "vekglib/message_box.h"

struct QuietBoxes : vek::MessageBoxProvider {
  int show(const vek::MessageBoxRequest& request) override {
    if ((request.type & 0xF) == vek::kMbAbortRetryIgnore) return vek::kIdIgnore;
    return vek::defaultAnswer(request.type);
  }
  /// Installs one for the process on first use.
  static void install() {
    static QuietBoxes boxes;
    static const bool installed = (vek::setMessageBoxProvider(&boxes), true);
    (void)installed;
  }
};

struct QuietSink : vek::IIntpError {
  int Report(const char*, uint32_t) override { return 0; }
  void ReportPosition(const char*) override {}
};
