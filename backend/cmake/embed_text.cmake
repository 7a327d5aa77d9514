# Wraps a text file into a C++ raw string literal: cmake -DIN=… -DOUT=… -P embed_text.cmake
file(READ "${IN}" content)
set(delim "brackwin_text")
string(FIND "${content}" ")${delim}\"" clash)
if(NOT clash EQUAL -1)
  message(FATAL_ERROR "${IN} contains the raw string delimiter")
endif()
file(WRITE "${OUT}" "// Generated from ${IN}; not committed.\nR\"${delim}(${content})${delim}\"\n")
