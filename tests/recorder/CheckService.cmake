# Checks the unit UNIT with systemd-analyze: verify passes, and security rates it 2.0 or lower.
# Also what the unit promises in its own lines: a board plugged in after boot is reachable, the
# clock is set before the first record, and a start that cannot succeed is not repeated.
# The unit's program is taken from EXE, since it is not installed yet; WORK is a scratch folder.
# With INSTANCE, UNIT is a template and the instance UNIT@INSTANCE is checked; each room then has
# its own settings file and its own state folder.
find_program(SYSTEMD_ANALYZE systemd-analyze)
if(NOT SYSTEMD_ANALYZE)
    message("SKIPPED: systemd-analyze (systemd) not installed")
    return()
endif()

file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})
file(READ ${UNIT} unit)

# Device groups are resolved when the service starts: a driver loaded later would be refused.
if(unit MATCHES "\nDeviceAllow=" OR unit MATCHES "\nDevicePolicy=(closed|strict)")
    message(FATAL_ERROR "the unit has a device policy that depends on the drivers loaded at start")
endif()
foreach(line "After=[^\n]*time-sync.target" "Wants=[^\n]*time-sync.target"
        "RestartPreventExitStatus=2 3\n" "SupplementaryGroups=dialout")
    if(NOT unit MATCHES "\n${line}")
        message(FATAL_ERROR "the unit lacks a line matching ${line}")
    endif()
endforeach()
if(INSTANCE)
    foreach(line "EnvironmentFile=/etc/korvanel/%i.conf\n" "StateDirectory=korvanel/%i\n"
            "WorkingDirectory=%S/korvanel/%i\n" "ExecStart=[^\n]* --piece %i "
            "Environment=KORVANEL_SORTIE=%S/korvanel/%i/%i.txt\n"
            "Environment=KORVANEL_REGIONAL=fr_FR\n")
        if(NOT unit MATCHES "\n${line}")
            message(FATAL_ERROR "the template lacks a line matching ${line}")
        endif()
    endforeach()
endif()
string(REPLACE "/usr/bin/korvanel-enregistreur" "${EXE}" unit "${unit}")
get_filename_component(name ${UNIT} NAME)
file(WRITE ${WORK}/${name} "${unit}")
if(INSTANCE)
    string(REPLACE "@.service" "@${INSTANCE}.service" name "${name}")
endif()

# The man page is checked in the package; here it is not installed yet.
execute_process(COMMAND ${SYSTEMD_ANALYZE} verify --man=no ${WORK}/${name}
    RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
message("systemd-analyze verify:\n${output}")
if(NOT result EQUAL 0 OR NOT output STREQUAL "")
    message(FATAL_ERROR "systemd-analyze verify finds fault with ${name}")
endif()

execute_process(COMMAND ${SYSTEMD_ANALYZE} security --offline=yes ${WORK}/${name}
    RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
# ProtectClock= implies "DeviceAllow=char-rtc r" only beside another device rule; alone it would
# close every other device, the serial ports included.
if(output MATCHES "DeviceAllow=[^\n]*device ACL with")
    message(FATAL_ERROR "systemd sees a device allow list on ${name}:\n${output}")
endif()
string(REGEX MATCH "Overall exposure level for [^:]*: ([0-9.]+) ([A-Z]+)" overall "${output}")
message("systemd-analyze security: ${overall}")
if(NOT CMAKE_MATCH_1 OR CMAKE_MATCH_1 GREATER 2.0)
    message(FATAL_ERROR "systemd-analyze security rates ${name} above 2.0:\n${output}")
endif()
