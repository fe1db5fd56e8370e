# The recorder as a system service: the program, its unit and defaults file, the viewer's
# Core-only CSV export, and the man pages of the programs (gzipped, as Debian keeps them). Included from the top CMakeLists.txt.
set(korvanel_man_pages)
foreach(page korvanel.1 korvanel-enregistreur.1 korvanel-historique.1)
    set(compressed ${CMAKE_BINARY_DIR}/man/${page}.gz)
    add_custom_command(OUTPUT ${compressed}
        COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/man
        COMMAND gzip -9nc ${CMAKE_CURRENT_LIST_DIR}/${page} > ${compressed}
        DEPENDS ${CMAKE_CURRENT_LIST_DIR}/${page} VERBATIM)
    list(APPEND korvanel_man_pages ${compressed})
endforeach()
add_custom_target(korvanel_man ALL DEPENDS ${korvanel_man_pages})

install(TARGETS korvanel-enregistreur korvanel-historique-csv
    RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${korvanel_man_pages} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${CMAKE_CURRENT_LIST_DIR}/korvanel-enregistreur.service
    DESTINATION lib/systemd/system)
install(FILES ${CMAKE_CURRENT_LIST_DIR}/korvanel-enregistreur.default
    DESTINATION /etc/default RENAME korvanel-enregistreur)
# For the engines people already run: Prometheus' alert rules, a Grafana dashboard and its
# provisioning examples.
install(FILES ${CMAKE_CURRENT_LIST_DIR}/prometheus/korvanel-alertes.yml
    DESTINATION ${CMAKE_INSTALL_DATADIR}/korvanel/prometheus)
install(FILES ${CMAKE_CURRENT_LIST_DIR}/grafana/korvanel.json
    ${CMAKE_CURRENT_LIST_DIR}/grafana/provisioning-datasource.yml
    ${CMAKE_CURRENT_LIST_DIR}/grafana/provisioning-dashboard.yml
    DESTINATION ${CMAKE_INSTALL_DATADIR}/korvanel/grafana)

# The defaults file is the user's: an upgrade keeps their edits. The scripts tell systemd of the
# unit; nothing is enabled or started without the user.
list(APPEND CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
    ${CMAKE_CURRENT_LIST_DIR}/debian/conffiles
    ${CMAKE_CURRENT_LIST_DIR}/debian/postinst
    ${CMAKE_CURRENT_LIST_DIR}/debian/postrm)
