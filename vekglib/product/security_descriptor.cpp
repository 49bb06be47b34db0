// Security descriptors: identifiers, access lists in their binary form, and their meaning as
// file modes and peer checks.
#include "product/security_descriptor.h"

#include <cstdlib>
#include <cstring>

#include "platform/accounts.h"

namespace vek {
namespace {

// Builds access lists byte by byte in their little-endian binary form and turns a finished
// descriptor into POSIX rights. The builder holds the list in dacl_ and a record that points into
// it; addAce writes a whole new list with the new entry in front and then renews that pointer.
// MakeSelfRelative copies the record and the list into one block of memory. For reading,
// posixAccess takes either form, finds the list and lets its first entry for local users decide;
// applyAccess and allowsPeer act on that outcome.
constexpr uint8_t kAclRevision = 2;
constexpr size_t kAclHeader = 8;
constexpr size_t kAceHeader = 8;  // type, flags, size, mask
constexpr size_t kInitialAclSize = 296;
constexpr uint8_t kAllowedAce = 0;
constexpr uint8_t kDeniedAce = 1;
constexpr uint8_t kInheritedByObjectsAndContainers = 0x01 | 0x02;
constexpr uint16_t kDaclPresent = 0x0004;
constexpr uint16_t kSelfRelative = 0x8000;
constexpr size_t kSelfRelativeHeader = 20;

uint16_t get16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }
uint32_t get32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
void put16(uint8_t* p, uint16_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
}
void put32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}

std::vector<uint8_t> emptyAcl(size_t size) {
  std::vector<uint8_t> acl(size < kAclHeader ? kAclHeader : size, 0);
  acl[0] = kAclRevision;
  put16(&acl[2], uint16_t(size));
  return acl;
}

// Whether the identifier names a group that local users of this machine belong to.
bool coversLocalUsers(const uint8_t* sid, size_t length) {
  if (length < 8 || sid[0] != 1) return false;
  const size_t count = sid[1];
  if (length < 8 + 4 * count || count == 0) return false;
  uint64_t authority = 0;
  // The authority is stored with its most significant byte first, unlike the sub-authorities,
  // which get32 reads with the least significant byte first.
  for (int i = 2; i < 8; ++i) authority = authority << 8 | sid[i];
  const uint32_t first = get32(sid + 8);
  if (count == 1) {
    if (authority == kWorldAuthority || authority == kLocalAuthority) return first == 0;
    if (authority == kNtAuthority)
      return first == kInteractiveRid || first == kServiceRid || first == kAuthenticatedUsersRid;
    return false;
  }
  return count == 2 && authority == kNtAuthority && first == 32 && get32(sid + 12) == 545;  // the users alias
}

// Walks the entries in list order and stops at the first one that covers local users, whether it
// allows or denies. Entries for other identifiers are skipped, and a list without a covering entry
// leaves the owner alone with access.
PosixAccess accessOfList(const uint8_t* acl) {
  PosixAccess access;
  if (!acl) {
    access.productGroup = true;  // an absent list grants everyone, which here means the group
    return access;
  }
  const size_t size = get16(acl + 2);
  const size_t count = get16(acl + 4);
  size_t at = kAclHeader;
  for (size_t i = 0; i < count && at + kAceHeader <= size; ++i) {
    const uint8_t* ace = acl + at;
    const size_t aceSize = get16(ace + 2);
    // An entry shorter than its own header would keep the walk from moving on, and one that runs
    // past the list would be read beyond its end. Either one ends the walk with owner-only access.
    if (aceSize < kAceHeader || at + aceSize > size) break;
    if ((ace[0] == kAllowedAce || ace[0] == kDeniedAce) && coversLocalUsers(ace + kAceHeader, aceSize - kAceHeader)) {
      // An allowing entry with an empty mask still decides, and it decides against the group.
      access.productGroup = ace[0] == kAllowedAce && get32(ace + 4) != 0;
      return access;
    }
    at += aceSize;
  }
  return access;
}

}  // namespace

bool BuildWellKnownSid(uint64_t authority, uint32_t subAuthority, CSidHolder& holder) {
  holder.clear();
  // The authority has six bytes in the identifier. The holder is cleared before this check, so a
  // refusal never leaves the old identifier in it.
  if (authority >> 48) return false;
  std::vector<uint8_t> sid(12, 0);
  sid[0] = 1;
  sid[1] = 1;
  for (int i = 0; i < 6; ++i) sid[2 + i] = uint8_t(authority >> (8 * (5 - i)));
  put32(&sid[8], subAuthority);
  holder.set(std::move(sid));
  return true;
}

CSecurityDescriptorBuilder::CSecurityDescriptorBuilder()
    : dacl_(emptyAcl(kInitialAclSize)), sacl_(emptyAcl(kInitialAclSize)) {}

void CSecurityDescriptorBuilder::initialise() {
  descriptor_ = Descriptor{1, 0, 0, nullptr, nullptr, nullptr, nullptr};
  initialised_ = true;
}

const void* CSecurityDescriptorBuilder::GetDescriptor() {
  if (!initialised_) initialise();
  return &descriptor_;
}

// Both kinds of entry are made here. The new list is complete before dacl_ is replaced, because
// the old entries are copied out of dacl_.
bool CSecurityDescriptorBuilder::addAce(uint8_t type, const CSidHolder& sid) {
  if (sid.empty()) return false;
  const bool carry = initialised_ && descriptor_.dacl;
  if (!initialised_) initialise();
  // A first entry with a 12-byte identifier gives 8 + 8 + 12 = 28 bytes; a second one gives 28 +
  // 12 + 8 = 48.
  const size_t size =
      carry ? get16(dacl_.data() + 2) + sid.length() + kAceHeader : kAclHeader + kAceHeader + sid.length();
  // The size has to fit the 16-bit field of the list header; on refusal the old list stays in
  // place.
  if (size > 0xFFFC) return false;
  const size_t oldCount = carry ? get16(dacl_.data() + 4) : 0;
  std::vector<uint8_t> list = emptyAcl(size);
  put16(&list[4], uint16_t(oldCount + 1));
  uint8_t* ace = &list[kAclHeader];
  ace[0] = type;
  ace[1] = kInheritedByObjectsAndContainers;
  put16(ace + 2, uint16_t(kAceHeader + sid.length()));
  put32(ace + 4, kAllAccessMask);
  std::memcpy(ace + kAceHeader, sid.data(), sid.length());
  if (carry) {
    // What remains is the old list without its header: for a new size of 48, 48 - 8 - 8 - 12 = 20
    // bytes.
    const size_t used = size - kAclHeader - kAceHeader - sid.length();
    std::memcpy(ace + kAceHeader + sid.length(), dacl_.data() + kAclHeader, used);
  }
  dacl_ = std::move(list);
  // The move gives dacl_ another buffer, so the record must be pointed at it again.
  descriptor_.dacl = dacl_.data();
  descriptor_.control = uint16_t(descriptor_.control | kDaclPresent);
  return true;
}

bool CSecurityDescriptorBuilder::AddAllowedAce(const CSidHolder& sid) { return addAce(kAllowedAce, sid); }
bool CSecurityDescriptorBuilder::AddDeniedAce(const CSidHolder& sid) { return addAce(kDeniedAce, sid); }

bool CSecurityDescriptorBuilder::MakeSelfRelative(SecurityAttributes& attributes, bool inherit) {
  GetDescriptor();
  const size_t aclSize = descriptor_.dacl ? get16(dacl_.data() + 2) : 0;
  // The zeroed block leaves the offsets of owner, group and system list at 0, which means that
  // they are absent.
  auto* bytes = static_cast<uint8_t*>(std::calloc(1, kSelfRelativeHeader + aclSize));
  attributes.length = sizeof(SecurityAttributes);
  attributes.securityDescriptor = bytes;
  attributes.inheritHandle = inherit ? 1 : 0;
  if (!bytes) return false;
  bytes[0] = descriptor_.revision;
  put16(bytes + 2, uint16_t(descriptor_.control | kSelfRelative));
  if (descriptor_.dacl) {
    put32(bytes + 16, uint32_t(kSelfRelativeHeader));
    std::memcpy(bytes + kSelfRelativeHeader, dacl_.data(), aclSize);
  }
  return true;
}

void FreeSecurityDescriptor(void* selfRelative) { std::free(selfRelative); }

PosixAccess posixAccess(const void* descriptor) {
  if (!descriptor) return {};
  const auto* bytes = static_cast<const uint8_t*>(descriptor);
  // The control word lies at byte 2 in both forms, so it can be read before the form is known.
  const uint16_t control = get16(bytes + 2);
  // No list flagged as present means owner only, whereas a flagged list with a null pointer or
  // zero offset grants the group access.
  if (!(control & kDaclPresent)) return {};
  if (control & kSelfRelative) {
    const uint32_t offset = get32(bytes + 16);
    return accessOfList(offset ? bytes + offset : nullptr);
  }
  return accessOfList(
      static_cast<const uint8_t*>(static_cast<const CSecurityDescriptorBuilder::Descriptor*>(descriptor)->dacl));
}

bool PosixAccess::allowsPeer(unsigned uid) const {
  if (uid == platform::currentUserId() || uid == 0) return true;
  unsigned gid = 0;
  return productGroup && platform::productGroup(gid) && platform::userInGroup(uid, gid);
}

std::error_code applyAccess(const std::string& path, const PosixAccess& access, bool folder) {
  unsigned gid = 0;
  const bool group = platform::productGroup(gid);
  const unsigned mode = folder ? access.folderMode(group) : access.fileMode(group);
  // The group's id is passed on just when the group exists and has access; otherwise -1 takes its
  // place.
  return platform::setAccess(path, mode, group && access.productGroup ? long(gid) : -1L);
}

}  // namespace vek
