// Security descriptors: their binary access lists and what they grant on this platform.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "platform/accounts.h"
#include "product/security_descriptor.h"

using namespace vek;

namespace {

// Checks the builder by the exact bytes of its lists and by the rights that posixAccess reads back
// from them. The helpers make identifiers and read 16-bit fields. The byte tests fix the layout
// and the order of entries; the table of cases then fixes which lists open an object to the
// product group. The last test carries the result on to peer checks and to the mode of a real
// folder.
CSidHolder sid(uint64_t authority, uint32_t sub) {
  CSidHolder h;
  EXPECT_TRUE(BuildWellKnownSid(authority, sub, h));
  return h;
}

// Built once on first use and shared from then on, so callers get a constant reference.
const CSidHolder& everyone() {
  static const CSidHolder h = sid(kWorldAuthority, 0);
  return h;
}

uint16_t at16(const std::vector<uint8_t>& b, size_t i) { return uint16_t(b[i] | b[i + 1] << 8); }

}  // namespace

TEST(SecurityDescriptors, WellKnownIdentifiers) {
  const CSidHolder authenticated = sid(kNtAuthority, kAuthenticatedUsersRid);
  const std::vector<uint8_t> expected = {1, 1, 0, 0, 0, 0, 0, 5, 11, 0, 0, 0};  // S-1-5-11
  EXPECT_EQ(std::vector<uint8_t>(authenticated.data(), authenticated.data() + authenticated.length()), expected);
  // The holder is filled first, so the empty result below shows that a refused call clears it.
  // 2^48 is the smallest authority that does not fit six bytes.
  CSidHolder h = sid(kWorldAuthority, 0);
  EXPECT_FALSE(BuildWellKnownSid(uint64_t(1) << 48, 0, h));
  EXPECT_TRUE(h.empty());
}

TEST(SecurityDescriptors, TheEntryAddedLastComesFirst) {
  CSecurityDescriptorBuilder b;
  ASSERT_TRUE(b.AddAllowedAce(everyone()));
  // 16 bytes for the list header and the entry header, and 12 for the identifier.
  EXPECT_EQ(at16(b.AccessList(), 2), 16 + 12);
  ASSERT_TRUE(b.AddDeniedAce(sid(kNtAuthority, kNetworkRid)));
  const std::vector<uint8_t>& acl = b.AccessList();
  EXPECT_EQ(acl[0], 2);                   // revision
  EXPECT_EQ(at16(acl, 2), 16 + 12 + 20);  // old size + identifier + 8
  EXPECT_EQ(at16(acl, 4), 2);             // entries
  EXPECT_EQ(acl[8], 1);                   // the denial first
  EXPECT_EQ(acl[9], 3);                   // inherited by objects and containers
  // With 20 bytes for the first entry, the second begins at 8 + 20 = 28, the base of the later
  // offsets.
  EXPECT_EQ(at16(acl, 10), 20);
  // The mask is stored with its lowest byte first, so 0x1000FFFF begins with 0xFF and ends with
  // 0x10.
  EXPECT_EQ(acl[8 + 4], 0xFF);
  EXPECT_EQ(acl[8 + 7], 0x10);  // mask 0x1000FFFF
  // The identifier starts at 16, and its byte 7 is the last and lowest byte of the authority.
  EXPECT_EQ(acl[8 + 8 + 7], 5);
  EXPECT_EQ(acl[8 + 8 + 8], kNetworkRid);
  EXPECT_EQ(acl[28], 0);  // then the allowance for everyone
  EXPECT_EQ(acl[28 + 8 + 7], 1);
  EXPECT_FALSE(b.AddAllowedAce(CSidHolder()));
  // The refused empty identifier must leave the count as it was.
  EXPECT_EQ(at16(b.AccessList(), 4), 2);
}

TEST(SecurityDescriptors, SelfRelativeCopy) {
  CSecurityDescriptorBuilder b;
  b.AddAllowedAce(sid(kNtAuthority, kServiceRid));
  SecurityAttributes attributes;
  ASSERT_TRUE(b.MakeSelfRelative(attributes, true));
  EXPECT_EQ(attributes.length, sizeof(SecurityAttributes));
  EXPECT_EQ(attributes.inheritHandle, 1);
  const auto* bytes = static_cast<const uint8_t*>(attributes.securityDescriptor);
  ASSERT_NE(bytes, nullptr);
  EXPECT_EQ(bytes[0], 1);
  EXPECT_EQ(bytes[2] | bytes[3] << 8, 0x8004);  // self-relative, access list present
  // The list follows the 20-byte header directly, so its revision is found at byte 20.
  EXPECT_EQ(bytes[16], 20);
  EXPECT_EQ(bytes[20], 2);
  EXPECT_TRUE(posixAccess(attributes.securityDescriptor).productGroup);
  // The copy belongs to the caller and may be released only after the last read through it.
  FreeSecurityDescriptor(attributes.securityDescriptor);
}

TEST(SecurityDescriptors, GrantsToEveryoneGoNoFurtherThanTheProductGroup) {
  struct Entry {
    bool allow;
    uint64_t authority;
    uint32_t sub;
  };
  // The entry added last is read first. In "interactive denied, then everyone" the allowance
  // therefore decides and the group gets access, while in "everyone, then everyone denied" the
  // denial wins. In "pipes" the service entry is met first; a network entry never decides, as it
  // does not cover local users.
  struct {
    const char* what;
    std::vector<Entry> added;  // in the order they are added
    bool productGroup;
  } cases[] = {
      {"nothing", {}, false},
      {"everyone", {{true, kWorldAuthority, 0}}, true},
      {"authenticated users", {{true, kNtAuthority, kAuthenticatedUsersRid}}, true},
      {"pipes",
       {{true, kWorldAuthority, 0},
        {false, kNtAuthority, kNetworkRid},
        {true, kNtAuthority, kInteractiveRid},
        {true, kNtAuthority, kServiceRid}},
       true},
      {"services only", {{true, kNtAuthority, kServiceRid}}, true},
      {"local system only", {{true, kNtAuthority, kLocalSystemRid}}, false},
      {"network only", {{true, kNtAuthority, kNetworkRid}}, false},
      {"everyone, then everyone denied", {{true, kWorldAuthority, 0}, {false, kWorldAuthority, 0}}, false},
      {"interactive denied, then everyone", {{false, kNtAuthority, kInteractiveRid}, {true, kWorldAuthority, 0}}, true},
  };
  for (const auto& c : cases) {
    CSecurityDescriptorBuilder b;
    for (const Entry& e : c.added) {
      const CSidHolder h = sid(e.authority, e.sub);
      e.allow ? b.AddAllowedAce(h) : b.AddDeniedAce(h);
    }
    const PosixAccess access = posixAccess(b.GetDescriptor());
    EXPECT_EQ(access.productGroup, c.productGroup) << c.what;
    for (bool groupExists : {false, true}) {
      // The mask 07 picks the permission bits of other users.
      EXPECT_EQ(access.folderMode(groupExists) & 07, 0u) << c.what;  // never other users
      EXPECT_EQ(access.fileMode(groupExists) & 07, 0u) << c.what;
    }
    // Without an existing product group the mode stays with the owner, whatever the list grants.
    EXPECT_EQ(access.folderMode(false), 0700u) << c.what;
    EXPECT_EQ(access.folderMode(true), c.productGroup ? 0770u : 0700u) << c.what;
    EXPECT_EQ(access.fileMode(true), c.productGroup ? 0660u : 0600u) << c.what;
  }
  EXPECT_FALSE(posixAccess(nullptr).productGroup);
}

TEST(SecurityDescriptors, PeersAndFolders) {
  CSecurityDescriptorBuilder b;
  // The local system does not count as a group of local users, so this list leaves owner-only
  // access.
  b.AddAllowedAce(sid(kNtAuthority, kLocalSystemRid));
  const PosixAccess ownerOnly = posixAccess(b.GetDescriptor());
  EXPECT_TRUE(ownerOnly.allowsPeer(vek::platform::currentUserId()));
  EXPECT_TRUE(ownerOnly.allowsPeer(0));
  // If the tests themselves run as this user id, it is the owner and would rightly be let in.
  if (vek::platform::currentUserId() != 65534) {
    EXPECT_FALSE(ownerOnly.allowsPeer(65534));
  }

  const std::string folder = std::string(std::getenv("VEK_TEST_ROOT")) + "/vek-sd";
  // Creates just the last level, so the test root must exist already.
  std::filesystem::create_directory(folder);
  // An error code converts to false when there is no error, so false means success here.
  EXPECT_FALSE(applyAccess(folder, posixAccess(b.GetDescriptor()), true));
  EXPECT_EQ(std::filesystem::status(folder).permissions(), std::filesystem::perms(0700));
  std::filesystem::remove(folder);
}
