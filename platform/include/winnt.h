// Language identifiers.
#pragma once

#include <minwindef.h>

// ---------------------------------------------------------------- locale
#define MAKELANGID(p, s) ((((WORD)(s)) << 10) | (WORD)(p))
// PRIMARYLANGID keeps the low 10 bits and SUBLANGID keeps the bits above them.
// MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US) is (1 << 10) | 9, which is 0x0409.
#define PRIMARYLANGID(lgid) ((WORD)(lgid)&0x3ff)
#define SUBLANGID(lgid) ((WORD)(lgid) >> 10)
#define LANG_NEUTRAL 0x00
#define LANG_CHINESE 0x04
#define LANG_ENGLISH 0x09
#define SUBLANG_NEUTRAL 0x00
#define SUBLANG_DEFAULT 0x01
#define SUBLANG_CHINESE_TRADITIONAL 0x01
#define SUBLANG_CHINESE_SIMPLIFIED 0x02
#define SUBLANG_ENGLISH_US 0x01
