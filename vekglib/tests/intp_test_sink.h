// An error sink for tests of the interpretation library: records every report.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "vekglib/intp_error.h"

struct RecordingSink : vek::IIntpError {
  std::vector<std::pair<std::string, uint32_t>> reports;
  int Report(const char* text, uint32_t attributes) override {
    reports.emplace_back(text, attributes);
    return 0;
  }
  void ReportPosition(const char*) override {}
};
