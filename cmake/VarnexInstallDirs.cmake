# Where the installation puts things (packaging/ installs there; platform/ knows the two places a
# program has to find at run time). Programs and the machine's libraries keep the build's bin/ and
# lib/ side by side below /usr/lib/varnex (on every architecture, not the multiarch folder: no other
# package links them), so that a program finds the others as it does in the build folder.
include(GNUInstallDirs)
set(VARNEX_INSTALL_ROOT lib/varnex)
set(VARNEX_INSTALL_BIN ${VARNEX_INSTALL_ROOT}/bin)
set(VARNEX_INSTALL_LIB ${VARNEX_INSTALL_ROOT}/lib)
set(VARNEX_INSTALL_DOC ${CMAKE_INSTALL_DATADIR}/doc/varnex)
set(VARNEX_INSTALLED_BIN ${CMAKE_INSTALL_PREFIX}/${VARNEX_INSTALL_BIN})
# The system's machine: its state in /var/lib/varnex, its configuration in /etc/varnex.
set(VARNEX_SYSTEM_MACHINE ${CMAKE_INSTALL_FULL_LOCALSTATEDIR}/lib/varnex)
set(VARNEX_SYSTEM_CONFIG ${CMAKE_INSTALL_FULL_SYSCONFDIR}/varnex)
