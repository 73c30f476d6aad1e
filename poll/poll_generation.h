// The generations of the question file, kept by the poll lock's holder in the lock file
// VRAAG.LCK, so that a node whose view of VRAAG.DAT is older than the last one written (a
// network file system that shares the poll's directory between hosts may serve a replaced
// file, or its cached bytes, for a while) finds out under the lock instead of writing its
// vote over the other nodes' ones.
//
// Every write of VRAAG.DAT counts one generation and notes the version it put in place: the
// digest (64-bit FNV-1a) of its bytes and the file it is, as last changed
// (dos::FileIdentity: each write puts a new file in place). The record is a short text the sysop
// can read, one line a version the poll wrote, the newest first, at most kGenerationsKept of them:
//   VRAAG.DAT generation 17 digest 0123456789ABCDEF file 89ABCDEF01234567
// A VRAAG.DAT read under the lock is then
//   - the newest: its digest is the first line's;
//   - older: it is an earlier version that the poll wrote and a later write replaced, the
//     same bytes in the same file: a stale view, to be read again and not written over;
//   - unknown: no record (a poll from before records, or a lock file this node cannot
//     write), or a file the poll never wrote, such as one the sysop edited or put back from
//     VRAAG.$$$ (a file changed since, even with an older version's bytes): taken as it is.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

constexpr std::size_t kGenerationsKept = 8;

struct PollVersion {
  std::uint64_t digest = 0;
  std::uint64_t file = 0;  // dos::FileIdentity
  bool operator==(const PollVersion&) const = default;
};

struct PollGenerations {
  std::uint32_t newest = 0;           // 0: no record
  std::vector<PollVersion> versions;  // the versions written, newest first
};

// 64-bit FNV-1a of the bytes.
std::uint64_t ContentDigest(std::string_view bytes);

// The record as the lock file holds it; lines it cannot read are skipped.
PollGenerations ReadGenerations(std::string_view record);
std::string GenerationsRecord(const PollGenerations& generations);

// The record after one more write, which put version in place.
PollGenerations NextGeneration(const PollGenerations& generations, const PollVersion& version);

enum class ViewAge { kNewest, kOlder, kUnknown };
ViewAge AgeOfView(const PollGenerations& generations, const PollVersion& view);
