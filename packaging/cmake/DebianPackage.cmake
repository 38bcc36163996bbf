# The Debian package of the installed layout, made by CPack's DEB generator (scripts/package).
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME varnex)
set(CPACK_PACKAGE_VERSION ${VARNEX_VERSION})
set(CPACK_PACKAGE_CONTACT "Varnex maintainers <maintainers@users.noreply.c-seed-409abd85.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "access control and data protection for a shared PC")
set(CPACK_PACKAGE_DESCRIPTION
    "Varnex puts its own logon dialog and user database in front of the session of\n"
    "a PC that several people share, locks each account down, enforces file access\n"
    "through a rule table in a file-access-control driver, keeps an encrypted\n"
    "virtual drive and logs refused accesses. It runs against its machine, a\n"
    "stand-in for the protected PC, kept in /var/lib/varnex.")
string(REPLACE ";" "" CPACK_PACKAGE_DESCRIPTION "${CPACK_PACKAGE_DESCRIPTION}")
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION admin)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://varnex.invalid/")
# Depends: the libraries the binaries link, worked out by dpkg-shlibdeps (the machine's own
# libraries are private to the package), and the host programs and plug-ins the machine runs.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${CMAKE_BINARY_DIR}/lib)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "fuse3, dbus, e2fsprogs, fuse2fs, qt6-qpa-plugins, adduser, systemd | systemd-standalone-sysusers")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "lightdm, xserver-xorg, pkexec")
set(CPACK_OUTPUT_FILE_PREFIX ${CMAKE_BINARY_DIR}/package)
# A native package's changelog and copyright, in the package's documentation folder.
string(TIMESTAMP VARNEX_CHANGELOG_DATE "%a, %d %b %Y %H:%M:%S +0000" UTC)
configure_file(${CMAKE_CURRENT_LIST_DIR}/../debian/changelog.in ${CMAKE_CURRENT_BINARY_DIR}/changelog @ONLY)
varnex_install_gzipped(${CMAKE_CURRENT_BINARY_DIR}/changelog ${VARNEX_INSTALL_DOC})
install(FILES ${CMAKE_CURRENT_LIST_DIR}/../debian/copyright DESTINATION ${VARNEX_INSTALL_DOC})

set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${PROJECT_SOURCE_DIR}/packaging/debian/postinst ${PROJECT_SOURCE_DIR}/packaging/debian/prerm
                                      ${PROJECT_SOURCE_DIR}/packaging/debian/postrm)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

include(CPack)
