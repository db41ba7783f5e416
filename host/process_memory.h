// How the scanner process keeps the memory its messages free.
//
// glibc gives the free top of a heap back to the kernel once more than
// 128 KiB of it is free. A scan frees nearly all it allocated for a message,
// so every message gave its pages back and faulted them in again: in the scan
// benchmark, 50 times the page faults and a tenth of the CPU time in the kernel.
// The scanner keeps up to 8 MiB free per heap instead, and serves blocks below
// 4 MiB from the heaps (setting one threshold stops glibc from moving the
// other, so both are set). Peak memory is unchanged for mail of ordinary size.
// A build on mimalloc (host/CMakeLists.txt) allocates past the C library's
// heaps, and the thresholds then govern only what the loader allocates;
// mimalloc is told to give freed pages back at once.
#pragma once

namespace orvelhost {

// Sets the process's malloc thresholds; call once, before the threads start.
// Answers false when the C library refused them.
bool keepFreedHeapMemory();

}  // namespace orvelhost
