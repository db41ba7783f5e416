// The host-interleaved order of a message's URL list: the list the cloud
// request sends only the first entries of, ordered so that those entries
// cover as many hosts as possible.
//
// Given the URLs and the hosts, each in ascending order, the result is what
// repeated passes over the hosts give, where in every pass each host in turn
// takes the first URL (in URL order) not yet taken whose text contains the
// host as a substring; passes stop once every URL is taken or a pass takes
// nothing. A URL that contains no host is left out.
//
// Work: the containment pairs are found by one multi-pattern scan of the
// URLs over the hosts, each pair once; every host then advances over its
// own pairs and drops out when they run out, so the passes cost the number
// of URLs taken. Linear in the total text size and the number of pairs
// (at most text size times the number of distinct host lengths), never
// passes x hosts x URLs. Memory from the host services; std::bad_alloc
// passes to the caller. No state: any thread.
#pragma once

#include <cstdint>
#include <vector>

#include "common/host_alloc.h"
#include "common/sstring.h"

namespace CloudUtils {

using TextRefs = std::vector<const ascommon::sstring*, ascommon::host_allocator<const ascommon::sstring*>>;
using IndexList = std::vector<uint32_t, ascommon::host_allocator<uint32_t>>;

// Indexes into urls, in the interleaved order.
IndexList interleaveByHost(const TextRefs& urls, const TextRefs& hosts);

}  // namespace CloudUtils
