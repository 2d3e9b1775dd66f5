# cmake -DOUT=FILE.cpp -DSOURCES="a.html|b.css|c.js" -P embed.cmake
#
# Writes FILE.cpp with one byte array for each source, named after it
# (page.html -> page_html), and its length.  Bytes rather than a raw string
# literal: the sources may hold any text, a raw string's end marker too.
set(text "// Made by embed.cmake from the page sources; do not edit.\n#include \"blurmap-page/page_template.h\"\n\n")
string(REPLACE "|" ";" sources "${SOURCES}")
foreach(source IN LISTS sources)
  get_filename_component(file "${source}" NAME)
  string(MAKE_C_IDENTIFIER "${file}" name)
  file(READ "${source}" hex HEX)
  string(LENGTH "${hex}" digits)
  math(EXPR size "${digits} / 2")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," bytes "${hex}")
  string(REGEX REPLACE "(('\\\\x[0-9a-f][0-9a-f]',){16})" "\\1\n" bytes "${bytes}")
  string(APPEND text "static const char ${name}_bytes[] = {\n${bytes}0};\n")
  string(APPEND text "const std::string_view ${name}{${name}_bytes, ${size}};\n\n")
endforeach()
file(WRITE "${OUT}.new" "${text}")
file(COPY_FILE "${OUT}.new" "${OUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUT}.new")
