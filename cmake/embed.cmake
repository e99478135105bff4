# cmake -DIN=file.bin -DOUT=file.hpp -DNAME=ident -P embed.cmake
# Turns a binary into a header with a constexpr byte array and its size.
file(READ "${IN}" hex HEX)
string(LENGTH "${hex}" n)
math(EXPR len "${n} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," body "${hex}")
string(REPEAT "0x..," 16 row)
string(REGEX REPLACE "(${row})" "\\1\n  " body "${body}")
string(CONCAT text "// Generated from ${IN}; do not edit.\n#pragma once\n#include <cstddef>\n\n"
  "inline constexpr unsigned char ${NAME}[] = {\n  ${body}\n};\n"
  "inline constexpr std::size_t ${NAME}_size = ${len};\n")
# Leave an unchanged header alone so its users are not rebuilt.
if(EXISTS "${OUT}")
  file(READ "${OUT}" old)
  if(old STREQUAL text)
    return()
  endif()
endif()
file(WRITE "${OUT}" "${text}")
