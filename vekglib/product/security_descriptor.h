// Security descriptors for the objects the library makes (log folders, named pipes, shared
// settings): access lists of allowed and denied entries for well-known groups, and what such a
// descriptor means on this platform, where it becomes file modes, the product group and checks of
// the peer's user id. A descriptor that grants access to everyone gives the product group access
// at most, never other users.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <system_error>
#include <vector>

namespace vek {

/// Holds one security identifier: revision 1, the count of sub-authorities, a six-byte authority
/// (most significant byte first) and 32-bit sub-authorities.
class CSidHolder {
 public:
  bool empty() const { return sid_.empty(); }
  const uint8_t* data() const { return sid_.data(); }
  size_t length() const { return sid_.size(); }
  void set(std::vector<uint8_t> sid) { sid_ = std::move(sid); }
  void clear() { sid_.clear(); }

 private:
  std::vector<uint8_t> sid_;
};

/// Identifier authorities and the sub-authorities of the NT authority the library uses.
constexpr uint64_t kWorldAuthority = 1;    // S-1-1-0 everyone
constexpr uint64_t kLocalAuthority = 2;    // S-1-2-0 local logons
constexpr uint64_t kCreatorAuthority = 3;  // S-1-3-0 creator owner
constexpr uint64_t kNtAuthority = 5;
constexpr uint32_t kNetworkRid = 2;
constexpr uint32_t kInteractiveRid = 4;
constexpr uint32_t kServiceRid = 6;
constexpr uint32_t kAuthenticatedUsersRid = 11;
constexpr uint32_t kLocalSystemRid = 18;

/// Replaces the holder's identifier by one of `authority` (48 bits) with one sub-authority; an
/// empty holder when the authority does not fit.
bool BuildWellKnownSid(uint64_t authority, uint32_t subAuthority, CSidHolder& holder);

/// The record handed to object creation: its own size, the descriptor in self-relative form
/// (freed by the caller with FreeSecurityDescriptor), and whether handles are inherited.
struct SecurityAttributes {
  uint32_t length = 0;
  void* securityDescriptor = nullptr;
  int32_t inheritHandle = 0;
};

/// The access mask of every entry the builder adds: generic all and all specific rights.
constexpr uint32_t kAllAccessMask = 0x1000FFFF;

class CSecurityDescriptorBuilder {
 public:
  CSecurityDescriptorBuilder();
  CSecurityDescriptorBuilder(const CSecurityDescriptorBuilder&) = delete;
  CSecurityDescriptorBuilder& operator=(const CSecurityDescriptorBuilder&) = delete;

  /// Put a new entry first in the access list, before the old ones; true when the descriptor's
  /// access list was set. An empty identifier changes nothing.
  bool AddAllowedAce(const CSidHolder& sid);
  bool AddDeniedAce(const CSidHolder& sid);
  /// Fills `attributes` with a self-relative copy of the descriptor.
  bool MakeSelfRelative(SecurityAttributes& attributes, bool inherit);
  /// The descriptor in absolute form, made on first use.
  const void* GetDescriptor();
  /// The discretionary access list as built (header and entries).
  const std::vector<uint8_t>& AccessList() const { return dacl_; }

  /// The absolute form: pointers to the identifiers and lists of this builder.
  struct Descriptor {
    uint8_t revision;
    uint8_t sbz1;
    uint16_t control;
    const void* owner;
    const void* group;
    const void* sacl;
    const void* dacl;
  };

 private:
  bool addAce(uint8_t type, const CSidHolder& sid);
  void initialise();

  Descriptor descriptor_{};
  bool initialised_ = false;
  std::vector<uint8_t> dacl_;
  std::vector<uint8_t> sacl_;
};

void FreeSecurityDescriptor(void* selfRelative);

/// What a descriptor grants here. The owner always has access (a POSIX owner can take it
/// anyway); the entries for groups that local users belong to (everyone, local, interactive,
/// service, authenticated users, users) decide for the product group, the first that applies
/// winning; other users never get access.
struct PosixAccess {
  bool productGroup = false;

  /// 0770 / 0660 when the product group has access and exists, else 0700 / 0600.
  unsigned folderMode(bool groupExists) const { return productGroup && groupExists ? 0770 : 0700; }
  unsigned fileMode(bool groupExists) const { return productGroup && groupExists ? 0660 : 0600; }
  /// Whether a peer process of user `uid` may reach the object: the owner, root, and the
  /// product group's members when it has access.
  bool allowsPeer(unsigned uid) const;
};

/// Reads a descriptor in absolute or self-relative form; null: the default (owner only).
PosixAccess posixAccess(const void* descriptor);
/// Gives a file or folder the mode (and product group) of `access`.
std::error_code applyAccess(const std::string& path, const PosixAccess& access, bool folder);

}  // namespace vek
