# Run by cpack before it packs: the state directory of root's runs, empty, in the package.
file(MAKE_DIRECTORY "${CPACK_TEMPORARY_DIRECTORY}/${CPACK_VS_STATE_DIRECTORY}")
