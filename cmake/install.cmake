# `cmake --install` (or the install target): the program directory under
# <prefix>/lib/varek-setup, the command <prefix>/bin/varek-setup, its manual page, bash
# completion, and the licence. The installed program directory holds the marker file
# "installed", so the program keeps what it changes in its state directory.
set(VS_INSTALL_NAME varek-setup)
set(VS_PROGRAM_DIR lib/${VS_INSTALL_NAME})

# The manual page, made from the help texts of the program just built.
set(VS_MANPAGE ${CMAKE_BINARY_DIR}/${VS_INSTALL_NAME}.1)
add_custom_command(OUTPUT ${VS_MANPAGE}
  COMMAND ${PROJECT_SOURCE_DIR}/tools/make-manpage.sh $<TARGET_FILE:setup> ${VS_MANPAGE}
  DEPENDS setup ${PROJECT_SOURCE_DIR}/tools/make-manpage.sh VERBATIM)
add_custom_target(manpage ALL DEPENDS ${VS_MANPAGE})
# The run command builds `dist`; an install right after it needs the page too.
add_dependencies(dist manpage)

file(WRITE ${CMAKE_BINARY_DIR}/installed
  "This program directory was installed: setup keeps the files it changes in its state\n"
  "directory (see varek-setup --help).\n")

# The shipped files of the program directory, listed by the targets that make them (never
# a copy of build/dist, where runs leave disks, copies, undo saves and locks); the settings
# are the ones that ship, not those a run of the built program changed.
get_property(vs_shipped GLOBAL PROPERTY VS_SHIPPED_FILES)
list(REMOVE_ITEM vs_shipped ${VS_DIST}/setup.ini)
list(SORT vs_shipped)
string(REPLACE ";" "\n" vs_shipped_text "${vs_shipped}")
file(WRITE ${CMAKE_BINARY_DIR}/shipped-files.txt "${vs_shipped_text}\n")
install(TARGETS setup RUNTIME DESTINATION ${VS_PROGRAM_DIR})
# Stripped as a distribution ships it, with or without --strip; the build's copy keeps its
# symbols for the debugger.
install(CODE "
  set(program \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${VS_PROGRAM_DIR}/setup\")
  execute_process(COMMAND ${CMAKE_STRIP} --strip-unneeded --remove-section=.comment --remove-section=.note
    \"\${program}\" RESULT_VARIABLE stripped)
  if(NOT stripped EQUAL 0)
    message(FATAL_ERROR \"\${program} could not be stripped\")
  endif()
")
install(FILES ${vs_shipped} ${PROJECT_SOURCE_DIR}/data/setup.ini ${CMAKE_BINARY_DIR}/installed
  DESTINATION ${VS_PROGRAM_DIR})
install(CODE "
  set(bin \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/bin\")
  file(MAKE_DIRECTORY \"\${bin}\")
  file(CREATE_LINK ../${VS_PROGRAM_DIR}/setup \"\${bin}/${VS_INSTALL_NAME}\" SYMBOLIC)
  message(STATUS \"Installing: \${bin}/${VS_INSTALL_NAME} -> ../${VS_PROGRAM_DIR}/setup\")
")
install(FILES ${VS_MANPAGE} DESTINATION share/man/man1)
install(FILES ${PROJECT_SOURCE_DIR}/data/varek-setup.bash
  DESTINATION share/bash-completion/completions RENAME ${VS_INSTALL_NAME})
install(FILES ${PROJECT_SOURCE_DIR}/LICENSE ${PROJECT_SOURCE_DIR}/README.md
  DESTINATION share/doc/${VS_INSTALL_NAME})
include(${CMAKE_CURRENT_LIST_DIR}/package.cmake)
