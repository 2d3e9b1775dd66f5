# Installs the man page MAN_PAGE into the man1 folder of this install, with
# the folders it names as they are installed: the pages give the plot
# scripts' folder under /usr/local, the default prefix, and the prefix of
# this install (cmake --install --prefix included) takes its place.  Run
# at install time (install(CODE), see install_man_page in the top-level
# CMakeLists.txt), with MAN_PAGE, MAN_DATADIR, MAN_MANDIR and MAN_WORK set.

set(prefix "${CMAKE_INSTALL_PREFIX}")
if(IS_ABSOLUTE "${MAN_DATADIR}")
  set(data "${MAN_DATADIR}")
else()
  set(data "${prefix}/${MAN_DATADIR}")
endif()
if(IS_ABSOLUTE "${MAN_MANDIR}")
  set(man1 "${MAN_MANDIR}/man1")
else()
  set(man1 "${prefix}/${MAN_MANDIR}/man1")
endif()

# A path in running text: a backslash is roff's escape, and a plain minus
# may be set as a hyphen, which a reader could not copy into a shell.
function(roff_path path out)
  string(REPLACE "\\" "\\e" path "${path}")
  string(REPLACE "-" "\\-" path "${path}")
  set(${out} "${path}" PARENT_SCOPE)
endfunction()
roff_path("${data}" data_text)
roff_path("${prefix}" prefix_text)

file(READ "${MAN_PAGE}" text)
string(REPLACE "/usr/local/share/" "${data_text}/" text "${text}")
string(REPLACE "/usr/local" "${prefix_text}" text "${text}")
get_filename_component(name "${MAN_PAGE}" NAME)
file(WRITE "${MAN_WORK}/${name}" "${text}")
file(INSTALL DESTINATION "${man1}" TYPE FILE FILES "${MAN_WORK}/${name}")
