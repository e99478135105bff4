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

file(WRITE ${CMAKE_BINARY_DIR}/installed
  "This program directory was installed: setup keeps the files it changes in its state\n"
  "directory (see varek-setup --help).\n")

# Everything the build put into the program directory, except what a run of the program
# made or changed there; the settings are the ones that ship.
install(DIRECTORY ${VS_DIST}/ DESTINATION ${VS_PROGRAM_DIR} USE_SOURCE_PERMISSIONS
  PATTERN "setup.ini" EXCLUDE PATTERN "setup.upd" EXCLUDE PATTERN "demo.img" EXCLUDE
  PATTERN "tracks.rrl" EXCLUDE PATTERN "hdft*" EXCLUDE PATTERN "backups.*" EXCLUDE
  PATTERN "$env$.tmp" EXCLUDE PATTERN "*.new~" EXCLUDE PATTERN "installed" EXCLUDE)
install(FILES ${PROJECT_SOURCE_DIR}/data/setup.ini ${CMAKE_BINARY_DIR}/installed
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
