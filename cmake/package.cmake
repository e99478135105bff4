# The Debian package (tools/make-deb.sh, or cpack -G DEB in the build directory): what the
# install rules put under /usr, the state directory root's runs use, and the shared
# libraries the program needs as its dependencies.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ${VS_INSTALL_NAME})
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "the Varek setup developers")
set(CPACK_PACKAGE_CONTACT "Varek setup developers <varek-setup@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "installs the Varek boot manager on a PC hard disk")
set(CPACK_PACKAGE_DESCRIPTION "varek-setup puts the Varek boot manager onto the first track of a PC hard \
disk (an image file or a block device) and takes it off again, keeping copies of what it overwrote. \
It also edits DOS partition tables, formats FAT16 and FAT32 partitions, moves partitions, keeps \
settings backups and prepares a boot diskette. Without a command it runs its text user interface; \
with one it does a single task for scripts.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION admin)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The tools that check its work on a disk.
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "dosfstools, mtools, fdisk")
set(CPACK_STRIP_FILES ON)
# /var/lib/varek-setup lies outside the prefix: made in the package's tree before it is packed.
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/package_state.cmake)
set(VS_STATE_DIRECTORY var/lib/${VS_INSTALL_NAME})
set(CPACK_VS_STATE_DIRECTORY ${VS_STATE_DIRECTORY})
include(CPack)
