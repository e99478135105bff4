#include "boot/bootcode.h"

#include "boot/standard_mbr.hpp"

static_assert(standard_mbr_size == 416, "the master boot program must fill bytes 0-415 exactly");

const unsigned char* standard_mbr_program() { return standard_mbr; }
std::size_t standard_mbr_program_size() { return standard_mbr_size; }
