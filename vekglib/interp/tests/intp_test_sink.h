// What tests of the interpretation library share: an error sink that records every report, and
// the machine's ANSI code page changed for one test.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "text/undefined_marker.h"
#include "vekglib/codepages.h"
#include "vekglib/intp_error.h"

/// The ANSI code page (and with it the undefined marker) for the life of the object.
struct AnsiCodePage {
  explicit AnsiCodePage(unsigned page) : previous(vek::cp::ansiCodePage()) {
    vek::cp::setAnsiCodePage(page);
    vek::intp::chooseUndefinedMarker();
  }
  ~AnsiCodePage() {
    vek::cp::setAnsiCodePage(previous);
    vek::intp::chooseUndefinedMarker();
  }
  unsigned previous;
};

struct RecordingSink : vek::IIntpError {
  std::vector<std::pair<std::string, uint32_t>> reports;
  int Report(const char* text, uint32_t attributes) override {
    reports.emplace_back(text, attributes);
    return 0;
  }
  void ReportPosition(const char*) override {}
};
