// The project folder the controller-language tests read (data/project: a module register, the
// module Ahu1 with its load list, task, locals, data-package, table and text files, and a
// product directory), and the helpers those tests share.
#pragma once

#include <string>
#include <vector>

#include "intp_test_sink.h"
#include "testkit/isolation.h"
#include "vekglib/intp_vekl.h"

/// A file of the project fixture by its path below data/project ("Ahu1/Load.Mdl").
inline std::string projectFile(const std::string& name) {
  return vek::testkit::sourceFolder(__FILE__) + "/data/project/" + name;
}

/// The texts a sink received.
inline std::vector<std::string> reportTexts(const RecordingSink& sink) {
  std::vector<std::string> texts;
  for (const auto& r : sink.reports) texts.push_back(r.first);
  return texts;
}

/// The names of a controller-language handle's sections, in order.
inline std::vector<std::string> sectionNames(VEKINTPHANDLE handle) {
  std::vector<std::string> names;
  VEKINTPPOS position = nullptr;
  const char* name = nullptr;
  VEKintpResetIntpHandlePos(handle, 0, 0);
  while (VEKintpGetNextVEKLSection(handle, &name, &position)) names.push_back(name);
  return names;
}

/// Owns a handle for a test.
struct HandleGuard {
  VEKINTPHANDLE handle = nullptr;
  ~HandleGuard() {
    if (handle) VEKintpDeleteIntpHandle(&handle);
  }
};
