# Checks the unit UNIT with systemd-analyze: verify passes, and security rates it OK or better.
# The unit's program is taken from EXE, since it is not installed yet; WORK is a scratch folder.
find_program(SYSTEMD_ANALYZE systemd-analyze)
if(NOT SYSTEMD_ANALYZE)
    message("SKIPPED: systemd-analyze (systemd) not installed")
    return()
endif()

file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})
file(READ ${UNIT} unit)
string(REPLACE "/usr/bin/korvanel-enregistreur" "${EXE}" unit "${unit}")
get_filename_component(name ${UNIT} NAME)
file(WRITE ${WORK}/${name} "${unit}")

# The man page is checked in the package; here it is not installed yet.
execute_process(COMMAND ${SYSTEMD_ANALYZE} verify --man=no ${WORK}/${name}
    RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
message("systemd-analyze verify:\n${output}")
if(NOT result EQUAL 0 OR NOT output STREQUAL "")
    message(FATAL_ERROR "systemd-analyze verify finds fault with ${name}")
endif()

execute_process(COMMAND ${SYSTEMD_ANALYZE} security --offline=yes ${WORK}/${name}
    RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
string(REGEX MATCH "Overall exposure level for [^:]*: ([0-9.]+) ([A-Z]+)" overall "${output}")
message("systemd-analyze security: ${overall}")
if(NOT CMAKE_MATCH_2 MATCHES "^(PERFECT|SAFE|OK)$")
    message(FATAL_ERROR "systemd-analyze security rates ${name} below OK:\n${output}")
endif()
