# Builds the .deb of BUILD_DIR with CPack into WORK and checks what it installs and needs.
find_program(DPKG_DEB dpkg-deb)
find_program(DPKG_SHLIBDEPS dpkg-shlibdeps)
if(NOT DPKG_DEB OR NOT DPKG_SHLIBDEPS)
    message("SKIPPED: dpkg-deb or dpkg-shlibdeps (dpkg-dev) not installed")
    return()
endif()

file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})
execute_process(
    COMMAND ${CMAKE_CPACK_COMMAND} -G DEB --config ${BUILD_DIR}/CPackConfig.cmake -B ${WORK}
    RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "cpack failed:\n${output}")
endif()
file(GLOB packages ${WORK}/*.deb)
list(LENGTH packages count)
if(NOT count EQUAL 1)
    message(FATAL_ERROR "expected one .deb in ${WORK}, found: ${packages}")
endif()

execute_process(COMMAND ${DPKG_DEB} -c ${packages} OUTPUT_VARIABLE contents
    RESULT_VARIABLE result)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "dpkg-deb -c failed")
endif()
message("${contents}")
foreach(path
        ./usr/bin/korvanel
        ./usr/share/applications/org.korvanel.Korvanel.desktop
        ./usr/share/icons/hicolor/scalable/apps/org.korvanel.Korvanel.svg
        ./usr/share/metainfo/org.korvanel.Korvanel.metainfo.xml
        ./usr/bin/korvanel-historique
        ./usr/share/applications/org.korvanel.Korvanel.Historique.desktop
        ./usr/share/mime/packages/korvanel-historique.xml
        ./usr/bin/korvanel-historique-csv
        ./usr/bin/korvanel-enregistreur
        ./usr/lib/systemd/system/korvanel-enregistreur.service
        ./etc/default/korvanel-enregistreur
        ./usr/share/man/man1/korvanel.1.gz
        ./usr/share/man/man1/korvanel-enregistreur.1.gz
        ./usr/share/man/man1/korvanel-historique.1.gz)
    string(FIND "${contents}" " ${path}\n" at)
    if(at EQUAL -1)
        message(FATAL_ERROR "the package lacks ${path}")
    endif()
endforeach()
foreach(unwanted board-simulator _test gtest include/ .a\n)
    string(FIND "${contents}" "${unwanted}" at)
    if(NOT at EQUAL -1)
        message(FATAL_ERROR "the package holds something of the build only (${unwanted})")
    endif()
endforeach()

execute_process(COMMAND ${DPKG_DEB} -f ${packages} Package Version Depends
    OUTPUT_VARIABLE fields RESULT_VARIABLE result)
message("${fields}")
foreach(needed "Package: korvanel" "Version: 1.0.4" libqt6widgets6 libqt6gui6 libqt6core6
        libqt6svg6 qt6-qpa-plugins libstdc++6 libc6 libqcustomplot2.1-qt6
        libsystemd0 libprometheus-cpp-core libmicrohttpd12 libmosquitto1)
    string(FIND "${fields}" "${needed}" at)
    if(at EQUAL -1)
        message(FATAL_ERROR "the package's control fields lack ${needed}")
    endif()
endforeach()

# The service's defaults file is the user's: an upgrade must keep their edits.
execute_process(COMMAND ${DPKG_DEB} -I ${packages} conffiles OUTPUT_VARIABLE conffiles
    RESULT_VARIABLE result)
if(NOT result EQUAL 0 OR NOT conffiles MATCHES "/etc/default/korvanel-enregistreur")
    message(FATAL_ERROR "/etc/default/korvanel-enregistreur is not a conffile")
endif()

# The programs are built hardened: hardening-check (devscripts) on what the package installs.
# Control-flow marking is left out of the check: Debian 12's own start files and libraries lack
# it, so no program linked against them can carry the property, whatever its own code has.
if(NOT HARDENED)
    message("hardening not checked: this build is not hardened (sanitizers, fuzzing or Debug)")
    return()
endif()
find_program(HARDENING_CHECK hardening-check)
if(NOT HARDENING_CHECK)
    message("SKIPPED: hardening-check (devscripts) not installed")
    return()
endif()
execute_process(COMMAND ${DPKG_DEB} -x ${packages} ${WORK}/root RESULT_VARIABLE result)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "dpkg-deb -x failed")
endif()
# "Fortify Source functions: no, only unprotected functions found" means only that the
# compiler met no call whose buffer size it knew; the compile commands show the flag itself.
file(READ ${BUILD_DIR}/compile_commands.json commands)
string(REGEX MATCHALL "\"command\": \"[^\"]*/src/[^\"]*\"" ours "${commands}")
set(unfortified 0)
foreach(command ${ours})
    if(NOT command MATCHES "-D_FORTIFY_SOURCE=")
        math(EXPR unfortified "${unfortified} + 1")
    endif()
endforeach()
file(GLOB programs ${WORK}/root/usr/bin/*)
foreach(program ${programs})
    execute_process(COMMAND ${HARDENING_CHECK} --nocfprotection ${program}
        OUTPUT_VARIABLE report ERROR_VARIABLE report RESULT_VARIABLE result)
    message("${report}")
    if(NOT result EQUAL 0)
        string(REGEX REPLACE "[^\n]*(Fortify Source functions: no, only unprotected|ignored\\))[^\n]*\n"
            "" others "${report}")
        if(others MATCHES ": no" OR NOT unfortified EQUAL 0)
            message(FATAL_ERROR "hardening-check fails for ${program}")
        endif()
    endif()
endforeach()
