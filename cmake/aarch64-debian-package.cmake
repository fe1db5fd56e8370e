# Included after project() in a cross build (cmake/aarch64-linux-gnu.cmake): CPack makes arm64
# packages, and dpkg-shlibdeps names their dependencies from the sysroot's libraries and dpkg
# database instead of the host's, through two small wrappers first on cpack's PATH.
set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE arm64)
set(korvanel_cross_dpkg ${CMAKE_BINARY_DIR}/cross-dpkg)
configure_file(${CMAKE_CURRENT_LIST_DIR}/cross-dpkg/dpkg-shlibdeps.in
    ${korvanel_cross_dpkg}/dpkg-shlibdeps @ONLY
    FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
        WORLD_READ WORLD_EXECUTE)
configure_file(${CMAKE_CURRENT_LIST_DIR}/cross-dpkg/dpkg-query.in
    ${korvanel_cross_dpkg}/dpkg-query @ONLY
    FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
        WORLD_READ WORLD_EXECUTE)
file(WRITE ${korvanel_cross_dpkg}/CPackCross.cmake
    "set(ENV{PATH} \"${korvanel_cross_dpkg}:\$ENV{PATH}\")\n")
set(CPACK_PROJECT_CONFIG_FILE ${korvanel_cross_dpkg}/CPackCross.cmake)
