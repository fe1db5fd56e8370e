# The recorder as a system service, in the package korvanel-enregistreur: the program, its units
# (one plain, one instance per room) and their settings, the viewer's Core-only CSV export, and
# the man pages of the programs (gzipped, as Debian keeps them), each in its program's package.
# Included from the top CMakeLists.txt.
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

set(recorder COMPONENT enregistreur)
install(TARGETS korvanel-enregistreur korvanel-historique-csv
    RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} ${recorder})
install(FILES ${CMAKE_BINARY_DIR}/man/korvanel-enregistreur.1.gz
    DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 ${recorder})
install(FILES ${CMAKE_BINARY_DIR}/man/korvanel.1.gz ${CMAKE_BINARY_DIR}/man/korvanel-historique.1.gz
    DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT fenetre)
install(FILES ${CMAKE_CURRENT_LIST_DIR}/korvanel-enregistreur.service
    ${CMAKE_CURRENT_LIST_DIR}/korvanel-enregistreur@.service
    DESTINATION lib/systemd/system ${recorder})
install(FILES ${CMAKE_CURRENT_LIST_DIR}/korvanel-enregistreur.default
    DESTINATION /etc/default RENAME korvanel-enregistreur ${recorder})
# The rooms' files go in /etc/korvanel, made from this example.
install(DIRECTORY DESTINATION /etc/korvanel ${recorder})
install(FILES ${CMAKE_CURRENT_LIST_DIR}/piece.conf
    DESTINATION ${CMAKE_INSTALL_DATADIR}/korvanel ${recorder})
# For the engines people already run: Prometheus' alert rules and a scrape example with one
# target per room, a Grafana dashboard and its provisioning examples.
install(FILES ${CMAKE_CURRENT_LIST_DIR}/prometheus/korvanel-alertes.yml
    ${CMAKE_CURRENT_LIST_DIR}/prometheus/korvanel-pieces.yml
    DESTINATION ${CMAKE_INSTALL_DATADIR}/korvanel/prometheus ${recorder})
install(FILES ${CMAKE_CURRENT_LIST_DIR}/grafana/korvanel.json
    ${CMAKE_CURRENT_LIST_DIR}/grafana/provisioning-datasource.yml
    ${CMAKE_CURRENT_LIST_DIR}/grafana/provisioning-dashboard.yml
    DESTINATION ${CMAKE_INSTALL_DATADIR}/korvanel/grafana ${recorder})

# The defaults file is the user's: an upgrade keeps their edits. The scripts tell systemd of the
# units; nothing is enabled or started without the user.
set(CPACK_DEBIAN_ENREGISTREUR_PACKAGE_CONTROL_EXTRA
    ${CMAKE_CURRENT_LIST_DIR}/debian/conffiles
    ${CMAKE_CURRENT_LIST_DIR}/debian/postinst
    ${CMAKE_CURRENT_LIST_DIR}/debian/postrm)
