# Builds the two .deb of BUILD_DIR with CPack into WORK and checks what each installs and needs.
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
if(NOT count EQUAL 2)
    message(FATAL_ERROR "expected two .deb in ${WORK}, found: ${packages}")
endif()
file(GLOB recorder ${WORK}/korvanel-enregistreur_*.deb)
file(GLOB window ${WORK}/korvanel_*.deb)
if(NOT recorder OR NOT window)
    message(FATAL_ERROR "expected korvanel-enregistreur_*.deb and korvanel_*.deb: ${packages}")
endif()

# expect_strings(TEXT WHAT FOUND strings... ABSENT strings...): fails unless TEXT holds each FOUND
# string and none of the ABSENT ones.
function(expect_strings text what)
    cmake_parse_arguments(PARSE_ARGV 2 arg "" "" "FOUND;ABSENT")
    foreach(wanted ${arg_FOUND})
        string(FIND "${text}" "${wanted}" at)
        if(at EQUAL -1)
            message(FATAL_ERROR "${what} lacks \"${wanted}\"")
        endif()
    endforeach()
    foreach(unwanted ${arg_ABSENT})
        string(FIND "${text}" "${unwanted}" at)
        if(NOT at EQUAL -1)
            message(FATAL_ERROR "${what} holds \"${unwanted}\"")
        endif()
    endforeach()
endfunction()

# check_package(DEB HOLDS paths... LACKS paths... NEEDS fields... REFUSES fields...): LACKS are
# the other package's files; nothing of the build only is ever held.
function(check_package deb)
    cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "HOLDS;LACKS;NEEDS;REFUSES")
    execute_process(COMMAND ${DPKG_DEB} -c ${deb} OUTPUT_VARIABLE contents RESULT_VARIABLE result)
    if(NOT result EQUAL 0)
        message(FATAL_ERROR "dpkg-deb -c ${deb} failed")
    endif()
    message("${contents}")
    # Whole paths, as the listing ends them.
    foreach(list HOLDS LACKS)
        list(TRANSFORM arg_${list} PREPEND " ")
        list(TRANSFORM arg_${list} APPEND "\n")
    endforeach()
    expect_strings("${contents}" "the file list of ${deb}" FOUND ${arg_HOLDS}
        ABSENT ${arg_LACKS} board-simulator _test gtest include/ .a\n)
    execute_process(COMMAND ${DPKG_DEB} -f ${deb} Package Version Architecture Depends Recommends
        OUTPUT_VARIABLE fields RESULT_VARIABLE result)
    if(NOT result EQUAL 0)
        message(FATAL_ERROR "dpkg-deb -f ${deb} failed")
    endif()
    message("${fields}")
    expect_strings("${fields}" "the control fields of ${deb}" FOUND ${arg_NEEDS}
        ABSENT ${arg_REFUSES})
endfunction()

set(window_files
    ./usr/bin/korvanel
    ./usr/share/applications/org.korvanel.Korvanel.desktop
    ./usr/share/icons/hicolor/scalable/apps/org.korvanel.Korvanel.svg
    ./usr/share/metainfo/org.korvanel.Korvanel.metainfo.xml
    ./usr/bin/korvanel-historique
    ./usr/share/applications/org.korvanel.Korvanel.Historique.desktop
    ./usr/share/mime/packages/korvanel-historique.xml
    ./usr/share/man/man1/korvanel.1.gz
    ./usr/share/man/man1/korvanel-historique.1.gz)
set(recorder_files
    ./usr/bin/korvanel-historique-csv
    ./usr/bin/korvanel-enregistreur
    ./usr/lib/systemd/system/korvanel-enregistreur.service
    ./usr/lib/systemd/system/korvanel-enregistreur@.service
    ./etc/default/korvanel-enregistreur
    ./etc/korvanel/
    ./usr/share/korvanel/piece.conf
    ./usr/share/korvanel/prometheus/korvanel-alertes.yml
    ./usr/share/korvanel/prometheus/korvanel-pieces.yml
    ./usr/share/korvanel/grafana/korvanel.json
    ./usr/share/man/man1/korvanel-enregistreur.1.gz)
# The recorder's package is for a machine without a desktop: Qt Core and the recorder's own
# libraries only.
check_package(${recorder} HOLDS ${recorder_files} LACKS ${window_files}
    NEEDS "Package: korvanel-enregistreur" "Version: 1.0.4" libqt6core6 libstdc++6 libc6
        libsystemd0 libprometheus-cpp-core libmicrohttpd12 libmosquitto1
    REFUSES libqt6gui6 libqt6widgets6 libqt6svg6 libx11 libxcb libgl libegl libwayland
        qt6-qpa-plugins fonts- libqcustomplot)
check_package(${window} HOLDS ${window_files} LACKS ${recorder_files}
    NEEDS "Package: korvanel\n" "Version: 1.0.4" libqt6widgets6 libqt6gui6 libqt6core6
        libqt6svg6 qt6-qpa-plugins libqcustomplot2.1-qt6 "Recommends: korvanel-enregistreur")
set(packages ${recorder} ${window})

# The service's defaults file is the user's: an upgrade must keep their edits.
execute_process(COMMAND ${DPKG_DEB} -I ${recorder} conffiles OUTPUT_VARIABLE conffiles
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
foreach(deb ${packages})
    execute_process(COMMAND ${DPKG_DEB} -x ${deb} ${WORK}/root RESULT_VARIABLE result)
    if(NOT result EQUAL 0)
        message(FATAL_ERROR "dpkg-deb -x ${deb} failed")
    endif()
endforeach()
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
