// Letter signatures of byte texts (context-triggered piecewise hashing).
//
// A text is cut into stretches where a rolling hash over its last 7 bytes
// hits a trigger value of the block size; each stretch becomes one letter
// 'a'..'z' of a sum hash over its bytes. Texts that differ in a few places
// thus share long runs of letters. Triggers are tested only at the end of a
// character (a UTF-8 lead byte gives its sequence length, any other byte
// stands alone), so a stretch never ends inside a character.
//
// Results: 0; -800 no signature (block size 0, too few trigger points,
// invalid bounds); -802 the exact form cut the signature at maxLetters - 1
// letters and delivered it; -2 no memory. Signatures are zero-terminated
// blocks from the host's allocation service (release with
// ascommon::hostFree); on -800 and -2 no block is left allocated.
//
// Cost: the exact form walks the text three times (two counts and the
// letters), the variable form once per block size it tries; nothing is
// allocated but the signature. No state: safe on any number of threads.
#pragma once

#include <cstddef>
#include <cstdint>

inline constexpr int32_t kFuzzyNoSignature = -800;
inline constexpr int32_t kFuzzyEmptyText = -801;
inline constexpr int32_t kFuzzyTruncated = -802;
inline constexpr int32_t kFuzzyNoMemory = -2;

// Trigger points of the text at blockSize (not 0); -1 as soon as their
// number exceeds limit.
int32_t fuzzyCountTriggers(const uint8_t* text, uint32_t length, uint32_t limit, uint32_t blockSize);

// The letters of the text at blockSize: at most maxLetters - 1 (a maxLetters
// of 0 or 1 gives the empty signature). 0, -800 for block size 0, -2.
int32_t fuzzyGenerate(const uint8_t* text, uint32_t length, char** signature, size_t* signatureLength,
                      uint32_t blockSize, uint32_t maxLetters);

// One block size. 0 complete; -802 cut at maxLetters - 1 letters; -800 block
// size 0 (outputs untouched) or fewer than minLetters trigger points (outputs
// null and 0); -2 (outputs null and 0).
int32_t fuzzyExactSignature(const uint8_t* text, size_t length, char** signature, size_t* signatureLength,
                            uint32_t blockSize, uint32_t minLetters, uint32_t maxLetters);

// Searches the block size from defaultBlock by step within [minBlock,
// maxBlock] until the text has at least minLetters trigger points and no
// more than maxLetters. 0 with the block size used in *blockSizeOut; -800
// for bounds that do not hold defaultBlock or a minBlock of 0 (outputs
// untouched), or when the size fell below minBlock (block size 0, outputs
// null and 0); -2.
int32_t fuzzyVariableSignature(const uint8_t* text, size_t length, char** signature, size_t* signatureLength,
                               uint32_t minBlock, uint32_t maxBlock, uint32_t defaultBlock, uint32_t step,
                               uint32_t* blockSizeOut, int32_t minLetters, uint32_t maxLetters);

// The MD5 digest of the data as letters: 32 of 'a'..'p' (high then low
// half of each byte) or 16 (each byte modulo 26). 0 or -2.
int32_t fuzzyMd5Letters32(const uint8_t* data, size_t length, char** out);
int32_t fuzzyMd5Letters16(const uint8_t* data, size_t length, char** out);
