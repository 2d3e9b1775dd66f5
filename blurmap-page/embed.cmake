# cmake -DOUT=FILE.cpp -DHTML=page.html -DCSS=page.css -DJS="a.js|b.js" -DWASM=module.wasm -P embed.cmake
#
# Writes FILE.cpp with one byte array for each part of the page, and its
# length: page_html, page_css, page_js (the script files one after another,
# in the order given, as the page's one script) and page_module.  Bytes
# rather than a raw string literal: the sources may hold any text, a raw
# string's end marker too.
#
# The mark-up's Content-Security-Policy names the style sheet and the script
# by their SHA-256 digests, which are worked out here and written in place
# of @STYLE_HASH@ and @SCRIPT_HASH@: the page writer puts each source
# between its tags byte for byte, so the digest of the file is the digest
# of the element's text that the browser checks.

# The base64 text of the bytes whose hexadecimal digits are `hex`.
function(hex_to_base64 hex out)
  set(alphabet "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/")
  string(LENGTH "${hex}" digits)
  set(text "")
  set(at 0)
  # Three bytes (six digits) make four characters; a last group of one or
  # two bytes makes two or three, and "=" pads it to four.
  while(at LESS digits)
    math(EXPR left "${digits} - ${at}")
    set(take 6)
    if(left LESS 6)
      set(take ${left})
    endif()
    string(SUBSTRING "${hex}" ${at} ${take} group)
    math(EXPR value "0x${group} << (4 * (6 - ${take}))")
    math(EXPR chars "${take} / 2 + 1")
    foreach(k 0 1 2 3)
      if(k LESS chars)
        math(EXPR index "(${value} >> (18 - 6 * ${k})) & 63")
        string(SUBSTRING "${alphabet}" ${index} 1 c)
        string(APPEND text "${c}")
      else()
        string(APPEND text "=")
      endif()
    endforeach()
    math(EXPR at "${at} + 6")
  endwhile()
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

# The CSP source of a file: 'sha256-...'.
function(digest_of file out)
  file(SHA256 "${file}" hex)
  hex_to_base64("${hex}" text)
  set(${out} "'sha256-${text}'" PARENT_SCOPE)
endfunction()

set(text "// Made by embed.cmake from the page sources; do not edit.\n#include \"blurmap-page/page_template.h\"\n\n")

# One byte array, `name`, of the file `source`.
macro(embed name source)
  file(READ "${source}" hex HEX)
  string(LENGTH "${hex}" digits)
  math(EXPR size "${digits} / 2")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," bytes "${hex}")
  string(REGEX REPLACE "(('\\\\x[0-9a-f][0-9a-f]',){16})" "\\1\n" bytes "${bytes}")
  string(APPEND text "static const char ${name}_bytes[] = {\n${bytes}0};\n")
  string(APPEND text "const std::string_view ${name}{${name}_bytes, ${size}};\n\n")
endmacro()

string(REPLACE "|" ";" scripts "${JS}")
set(script "")
foreach(file IN LISTS scripts)
  file(READ "${file}" part)
  string(APPEND script "${part}")
endforeach()
file(WRITE "${OUT}.js" "${script}")
digest_of("${CSS}" style_hash)
digest_of("${OUT}.js" script_hash)
file(READ "${HTML}" html)
string(REPLACE "@STYLE_HASH@" "${style_hash}" html "${html}")
string(REPLACE "@SCRIPT_HASH@" "${script_hash}" html "${html}")
file(WRITE "${OUT}.html" "${html}")
embed(page_html "${OUT}.html")
embed(page_css "${CSS}")
embed(page_js "${OUT}.js")
embed(page_module "${WASM}")
file(REMOVE "${OUT}.html" "${OUT}.js")

file(WRITE "${OUT}.new" "${text}")
file(COPY_FILE "${OUT}.new" "${OUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUT}.new")
