# promtool check config on the shipped scrape example, its rule_files line pointed at the rules
# of this tree: the installed path does not exist on a build machine.
#   cmake -DPROMTOOL=... -DCONFIG=... -DRULES=... -DOUT=... -P scrape_config_check.cmake
set(installed /usr/share/korvanel/prometheus/korvanel-alertes.yml)
file(READ ${CONFIG} text)
string(FIND "${text}" "- ${installed}" at)
if(at EQUAL -1)
    message(FATAL_ERROR "${CONFIG} ne charge pas ${installed} (rule_files)")
endif()
string(REPLACE "- ${installed}" "- ${RULES}" text "${text}")
file(WRITE ${OUT} "${text}")
execute_process(COMMAND ${PROMTOOL} check config ${OUT}
    RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE output)
message("${output}")
if(NOT status EQUAL 0)
    message(FATAL_ERROR "promtool refuse ${CONFIG}")
endif()
