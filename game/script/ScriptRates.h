#pragma once
// What bulk work costs a script, in sixteenths of an instruction a unit (ScriptBudget::spendFor
// and spendOn; 16 is one instruction a unit). Each was set by bench_script_calibration: the
// work's CPU time on its worst input family against a plain instruction's, measured in the same
// run (the table in docs/LIMITS.md, "Game scripts").
#include <cstddef>
#include <cstdint>

namespace ombrix::scriptrates {

// A byte of two texts or data compared (their common length), in every comparison.
inline constexpr uint32_t kCompareByte = 1;
// A text searched for a text (IN, NOT_IN, searchData) pays for every place it may look at, and a
// step for each byte of the needle there: what the search may take at its worst.
inline constexpr uint32_t kSearchPlace = 20;
inline constexpr uint32_t kSearchStep = 4;
// A byte or an element written into a new text or array (copies, slices, sums, repeats, what
// natives make), or pushed onto the stack in bulk.
inline constexpr uint32_t kMakeByte = 3;
inline constexpr uint32_t kMakeElement = 20;
// A byte of new memory, the first time it is touched (the kernel finds and zeroes its page):
// every buffer of kFreshFrom bytes or more pays it before it is made, beside what writing it
// costs (smaller ones mostly come from the heap's own reused memory). kFreshFill is what the
// block's first writing is taken to cost at least, when the time its making needs is judged.
inline constexpr uint32_t kFreshByte = 8;
inline constexpr uint32_t kFreshFill = 4;
inline constexpr size_t kFreshFrom = size_t{64} << 10;
// A byte or an element read once by a native that makes nothing of it (counts, sums, scans).
inline constexpr uint32_t kScanByte = 4;
inline constexpr uint32_t kScanElement = 6;
// A byte read and tested on its own (parseInt's digits, trim's blanks).
inline constexpr uint32_t kParseByte = 10;
// A byte of a text decoded as UTF-8 (substring, textLength, the case changes), and a character
// encoded back.
inline constexpr uint32_t kDecodeByte = 24;
inline constexpr uint32_t kEncodeChar = 24;
// A byte digested by md5Hex.
inline constexpr uint32_t kDigestByte = 16;
// An element of a value converted for the host (serialize, a call's result), and a byte of
// data it copies or the encoding writes.
inline constexpr uint32_t kConvertElement = 288;
inline constexpr uint32_t kConvertByte = 1;
// Rates charged a unit at a time are whole instructions (multiples of 16).
// A value deserialize decodes (its place in the decoded tree and the script's array), and a
// byte of data or text it copies.
inline constexpr uint32_t kDecodeValue = 192;
inline constexpr uint32_t kDecodedByte = 1;
// A value of a decoded or converted tree freed when the work is stopped half way: what the work
// keeps in hand of the call's time, looked at every kUndoLook values.
inline constexpr uint32_t kUndoValue = 64;
inline constexpr uint64_t kUndoLook = 1024;
// An array deepCopy makes, beside its elements (a deep tree's arrays lie far apart in memory),
// and a level of nested arrays a comparison enters.
inline constexpr uint32_t kNewArray = 2240;
inline constexpr uint32_t kNestedArray = 48;
// New data a native makes (a number's text, a character), and a sine or cosine.
inline constexpr uint32_t kNewText = 256;
inline constexpr uint32_t kTrigonometry = 256;

}  // namespace ombrix::scriptrates
