// The x86 call-address transform: relative CALL/JMP displacements whose top byte is 00 or FF become
// absolute targets (modulo 2^25), so repeated calls of one function repeat the same bytes.
#pragma once
#include <cstdint>
#include <cstdio>

#include "core/arithmetic_coder.h"

// Decoder state, kept for the whole run (all 0 at start). x86Window[0] is the newest byte.
extern uint8_t x86Window[5];
extern int32_t x86WindowCount;
extern int32_t x86Offset;
extern int32_t x86Size;
extern int32_t x86Begin;

// Reads length bytes of in (the segment starting at file offset begin) and writes the payload: the
// length and begin as 4 big-endian bytes each, then the bytes with rewritten operands.
void encodeX86(FILE* in, FILE* out, int64_t length, int64_t begin);

// The next byte of the current x86 segment as it was before the transform.
int decodeX86Byte(ArithmeticCoder& coder);
