// The default values that the controller program declares for its variables: the manager with
// its cache of open packages (`DefValMgr`), one data package by its data class (`DPac`) and one
// BPac table of records and fields (`BPac`), all read through the interpretation library.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "haldamodel/model_if.h"
#include "vekglib/intp_api.h"

namespace vek::halda {

/// Where the module project finds a variable: the data package that holds it and that package's
/// controller-language file (`ModProj.NameToSource`).
class PackageSource {
 public:
  virtual ~PackageSource() = default;
  virtual bool NameToSource(const std::string& name, std::string& dpacName, std::string& filePath) = 0;
};

/// One BPac package read whole into a table of up to 15 fields and 100 records.
class BPac {
 public:
  static constexpr int kMaxFields = 15;
  static constexpr int kMaxRecords = 100;

  BPac() = default;
  ~BPac();
  BPac(const BPac&) = delete;
  BPac& operator=(const BPac&) = delete;

  std::string Name;

  /// Reads folder + name + ".dpe".
  void Init(const std::string& folder, const std::string& name);
  /// The value of a variable such as "Posts(3).FN1"; empty when it cannot be had (reported as the
  /// failure says, in an "Internal Error" box).
  void GetDefaultValue(const std::string& variable, std::string& value);

  int16_t FieldCount() const { return fieldCount_; }
  int16_t RecordCount() const { return recordCount_; }

 private:
  struct Field {
    std::string name, type, def;
  };

  void Load(const std::string& folder);
  /// Record number and field name of "word(record).field"; false when the form is wrong.
  static bool ParseName(const std::string& variable, int32_t& record, std::string& field);
  /// The field number of that name (no case), or -1.
  int fieldNumber(const std::string& name) const;
  /// The table is dropped: the package then has no records.
  void dropTable();

  VEKINTPHANDLE file_ = nullptr;
  std::array<std::string, 4> typeDefaults_{"0", "0", "0", "0"};
  std::vector<Field> fields_;
  int16_t fieldCount_ = 0;
  int16_t recordCount_ = 0;
  std::array<std::array<std::string, kMaxRecords>, kMaxFields> table_;
};

/// One data package of the controller program, opened by its data class.
class DPac {
 public:
  enum : int16_t { kVPac = 1, kNoPackage = 2, kBPac = 3, kTextPac = 4 };

  DPac() = default;
  ~DPac();
  DPac(const DPac&) = delete;
  DPac& operator=(const DPac&) = delete;

  std::string Name;

  void Init(const std::string& folder, const std::string& name, int16_t dataClass);
  std::string GetDefaultValue(const std::string& variable);
  std::string GetVPacDefaultValue(const std::string& variable);
  std::string GetTextPacDefaultValue(const std::string& variable);
  int16_t DataClass() const { return dataClass_; }

 private:
  void OpenVPac(const std::string& folder);
  void OpenTextPac(const std::string& folder);
  void open(const std::string& path, const char* section);
  /// The declaration of that name in the section: its initial value and type letter.
  bool declared(const std::string& variable, std::string& value, std::string& type);

  int16_t dataClass_ = 0;
  VEKINTPHANDLE file_ = nullptr;
  VEKINTPHANDLE section_ = nullptr;
  std::unique_ptr<BPac> bpac_;
};

namespace DefValMgr {

/// Installs the module project's look-up (null: no variable resolves).
void SetPackageSource(PackageSource* source);
/// A new, empty package cache for the library folder (ending with a backslash).
void Open(const std::string& folder);
/// The default of a variable of that data class; "0" for a variable nobody resolves.
std::string GetDefaultValue(const std::string& name, int16_t dataClass);
/// Drops the cache with every package and its file.
void Close();
/// The packages opened since `Open`.
const KeyedCollection<DPac>& Packages();

}  // namespace DefValMgr

}  // namespace vek::halda
