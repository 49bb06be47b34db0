// Network and text utilities of the board classes: name resolution, the ARP cache, the DNS
// cache, the local subnets, and UTF-8.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace vek::tn471x {

/// Network byte order, as the addresses travel (10.0.0.1 is the bytes 10 0 0 1 in memory).
uint32_t toNetworkOrder(uint32_t hostOrder);
uint32_t toHostOrder(uint32_t networkOrder);

/// A dotted address as it is, else one of the name's IPv4 addresses, chosen by the shared
/// generator; all ones when it has none. Network byte order.
uint32_t ResolveHost(std::string_view text);
/// Removes every entry of the host's neighbour table with this address (network order).
void DeleteArpEntries(uint32_t address);
/// Flushes the host's DNS resolver cache where systemd-resolved runs; elsewhere nothing.
void FlushDnsCache();
/// The same with the program and the resolver's run-time folder given, for tests.
void FlushDnsCacheWith(const std::string& program, const std::string& resolverRunFolder);
/// Where FlushDnsCache finds the resolver's program and run-time folder from now on, so that a
/// test sees the flushes of its callers; empty texts give the system's back.
void SetDnsFlushTarget(const std::string& program, const std::string& resolverRunFolder);
/// Whether the address (network order) lies on a subnet of one of the host's addresses; true when
/// the host's table cannot be read; false for 0 and all ones.
bool IsAddressOnLocalSubnet(uint32_t address);

std::string ToUtf8(std::u16string_view text);
/// As ToUtf8, shortened by whole characters until it fits `limit` bytes with a closing zero;
/// empty for a limit of 5 or less.
std::string ToUtf8Limited(std::u16string_view text, size_t limit);
std::u16string FromUtf8(std::string_view text);

}  // namespace vek::tn471x
