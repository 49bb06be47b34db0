// Profiles in memory: sections of parameters (name, value, comment) held in a profile, their
// text form and the lists of sections a read is to keep.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "vekglib/export.h"
#include "vekglib/intp_model.h"

namespace vek {

namespace files {
class CVEKfileBase;
}

/// A profile section: a 2D handle of parameter objects (0 name, 1 value, 2 comment) indexed by
/// attribute `flags & 7`, with a comment of its own.
class VEK_CXX_API CSectionIntpHandle : public CIntpHandle2D {
 public:
  /// `comment` null gives the undefined marker; `description` null or empty "the section '<name>'".
  CSectionIntpHandle(const char* name, const char* comment, IIntpError* sink, uint32_t creationFlags,
                     const char* description = nullptr);

  const char* GetRuntimeClass() const override { return "CSectionIntpHandle"; }

  /// Reports every parameter of which no attribute was read.
  void GetError() override;
  bool WriteToString(std::u16string& out, uint32_t flags) override;
  std::string WriteToString(uint32_t flags) override;
  int32_t Is7bitAscii() const override;
  /// A copy as a section, comment included.
  CIntpHandle2D* Copy() const override;

  /// The comment (narrow; the undefined marker when there is none).
  const std::string& GetComment() const { return comment_; }
  void SetComment(std::string comment) { comment_ = std::move(comment); }

  /// Appends the section's text: the header line, one line per parameter and an empty line.
  void AppendText(std::string& out);
  void AppendText(std::u16string& out);

 private:
  CSectionIntpHandle(std::u16string name, IIntpError* sink, uint32_t creationFlags, std::u16string description);
  template <class T>
  void AppendTextT(std::basic_string<T>& out);

  std::string comment_;
};

/// A profile: a 3D handle of sections indexed by their names.
class VEK_CXX_API CProfileIntpHandle : public CIntpHandle3D {
 public:
  /// `description` null or empty gives "the profile '<name>'".
  CProfileIntpHandle(const char* name, IIntpError* sink, uint32_t creationFlags, const char* description = nullptr);

  const char* GetRuntimeClass() const override { return "CProfileIntpHandle"; }

  /// Reports every section from which no parameter was fetched.
  void GetError() override;
  using CIntpHandleGeneral::WriteToFile;
  /// Writes every section: with flag 0x200000 a UTF-16 file, else an 8-bit file in `codePage`
  /// (0: 1252 on double-byte systems, else the ANSI code page). The target is replaced only when
  /// all was written; a failure part-way leaves it as it was.
  bool WriteToFile(const char* path, uint32_t flags, uint32_t* status, const char* description,
                   unsigned codePage) override;
  bool WriteToString(std::u16string& out, uint32_t flags) override;
  std::string WriteToString(uint32_t flags) override;
  /// A copy as a profile, its sections copied as sections.
  CIntpHandle3D* Copy() const override;

 private:
  CProfileIntpHandle(std::u16string name, IIntpError* sink, uint32_t creationFlags, std::u16string description);
};

/// The sections a read is to keep, by name without regard to case.
class VEK_CXX_API CIntpSectionList {
 public:
  void Add(const char* name);
  void Add(const char16_t* name);
  bool Contains(const char* name) const;
  size_t GetCount() const { return names_.size(); }

 private:
  std::map<std::string, uint8_t> names_;  // upper case under the user's locale
};

}  // namespace vek
