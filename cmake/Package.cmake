# The Debian packages, made by CPack (`cpack -G DEB` in the package preset's build folder;
# scripts/package.sh): vireo-card-interface with the programs, and
# vireo-card-interface-simulators with the simulated reader and encoders. Layout and reasons:
# docs/install.md.

set(VIREO_DEB_PACKAGE vireo-card-interface)
set(packaging ${PROJECT_SOURCE_DIR}/packaging)
set(generated ${CMAKE_BINARY_DIR}/packaging)

# One service and one desktop entry per mode; ExecStart names the mode's data folder.
foreach(entry "police;IdReaderPolice;police (ID-card reader);Police;青岚Vireo公安接口;身份证阅读器"
              "doorlock;DoorlockInterface;door lock (room-key encoder);Door lock;青岚Vireo门锁接口;门锁发卡器"
              "member;MemberInterface;member card (member-card encoder);Member card;青岚Vireo会员卡接口;会员卡发卡器")
  list(GET entry 0 VIREO_MODE)
  list(GET entry 1 VIREO_PROGRAM)
  list(GET entry 2 VIREO_UNIT_TITLE)
  list(GET entry 3 VIREO_DESKTOP_NAME)
  list(GET entry 4 VIREO_TITLE)
  list(GET entry 5 VIREO_DEVICE_ZH)
  set(VIREO_OTHER_MODES)
  foreach(other police doorlock member)
    if(NOT other STREQUAL VIREO_MODE)
      string(APPEND VIREO_OTHER_MODES " -/var/lib/vireo/${other}")
    endif()
  endforeach()
  string(STRIP "${VIREO_OTHER_MODES}" VIREO_OTHER_MODES)
  configure_file(${packaging}/vireo.service.in ${generated}/vireo-${VIREO_MODE}.service @ONLY)
  configure_file(${packaging}/vireo.desktop.in ${generated}/vireo-${VIREO_MODE}.desktop @ONLY)
  install(FILES ${generated}/vireo-${VIREO_MODE}.service DESTINATION lib/systemd/system)
  install(FILES ${generated}/vireo-${VIREO_MODE}.desktop DESTINATION usr/share/applications)
  install(FILES ${packaging}/icons/vireo-${VIREO_MODE}.svg
          DESTINATION usr/share/icons/hicolor/scalable/apps)
  # The mode's device libraries as the service loads them: root's, never the service's to write.
  install(DIRECTORY DESTINATION ${VIREO_INSTALL_PROGRAMS}/devices/${VIREO_MODE})
endforeach()

install(PROGRAMS ${packaging}/vireo-data-setup ${packaging}/vireo-device-links ${packaging}/vireo-desktop
        DESTINATION ${VIREO_INSTALL_PROGRAMS})
install(FILES ${packaging}/Option.ini DESTINATION ${VIREO_INSTALL_TEMPLATES})

# Each package's copyright and changelog, as Debian asks (the changelog compressed, without a
# time stamp in the gzip header so that a rebuild makes the same bytes).
configure_file(${packaging}/changelog.in ${generated}/changelog @ONLY)
execute_process(COMMAND gzip -9nc ${generated}/changelog OUTPUT_FILE ${generated}/changelog.gz
                COMMAND_ERROR_IS_FATAL ANY)
foreach(package ${VIREO_DEB_PACKAGE} ${VIREO_DEB_PACKAGE}-simulators)
  if(package STREQUAL VIREO_DEB_PACKAGE)
    set(component Unspecified)
  else()
    set(component simulators)
  endif()
  install(FILES ${packaging}/copyright ${generated}/changelog.gz
          DESTINATION usr/share/doc/${package} COMPONENT ${component})
endforeach()
install(FILES ${PROJECT_SOURCE_DIR}/docs/install.md DESTINATION usr/share/doc/${VIREO_DEB_PACKAGE})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ${VIREO_DEB_PACKAGE})
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Vireo Software Studio")
set(CPACK_PACKAGE_CONTACT "Vireo Software Studio <support@vireo.example.com>")
# The layout is in the install rules (usr/..., lib/systemd/...): the package's root is /.
set(CPACK_PACKAGING_INSTALL_PREFIX /)
set(CPACK_STRIP_FILES ON)
set(CPACK_COMPONENTS_ALL Unspecified simulators)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://vireo.example.com/")
# The libraries the programs link come from dpkg-shlibdeps; what they load at run time does not
# show there: Qt's SQLite driver for Client.db, adduser for the maintainer scripts,
# util-linux's setpriv, with which they act in a service's folder as its owner, and acl's
# setfacl, with which the upgrade from 1.0.0 clears the access lists of what it hands over (a
# fallback without it could only warn and leave guests' data open to another user).
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS OFF)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

set(CPACK_DEBIAN_UNSPECIFIED_PACKAGE_NAME ${VIREO_DEB_PACKAGE})
set(CPACK_DEBIAN_UNSPECIFIED_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_UNSPECIFIED_PACKAGE_DEPENDS "acl, adduser, libqt6sql6-sqlite, util-linux (>= 2.32)")
# Chinese fonts for the windows in a desktop session; the PostgreSQL driver for a store shared
# by several desks; sqlite3 for the online backup of Client.db.
set(CPACK_DEBIAN_UNSPECIFIED_PACKAGE_RECOMMENDS "fonts-noto-cjk | fonts-wqy-microhei")
set(CPACK_DEBIAN_UNSPECIFIED_PACKAGE_SUGGESTS
    "libqt6sql6-psql, sqlite3, ${VIREO_DEB_PACKAGE}-simulators")
# The first line of a description is its synopsis; CPack indents the rest and marks the empty
# line between paragraphs.
set(CPACK_DEBIAN_UNSPECIFIED_DESCRIPTION
    "hotel card-interface server: ID-card reader, door-lock and member-card encoders
Stands between a hotel's front-desk system and its card devices: the
front-desk system sends one XML request over TCP, the server drives the
device and answers with one XML reply. Three programs, one per device: the
police interface reads resident ID cards, the door-lock interface issues,
reads and erases room cards and keeps their records, the member-card
interface writes and reads member cards.

Each program runs as a systemd service (vireo-police, vireo-doorlock,
vireo-member; none is enabled on installation) with its data in
/var/lib/vireo, or in a desktop session. The encoders' plug-in interface
headers are in /usr/include/vireo.")
set(CPACK_DEBIAN_UNSPECIFIED_PACKAGE_CONTROL_EXTRA ${packaging}/postinst ${packaging}/prerm
                                                   ${packaging}/postrm)

set(CPACK_DEBIAN_SIMULATORS_PACKAGE_NAME ${VIREO_DEB_PACKAGE}-simulators)
set(CPACK_DEBIAN_SIMULATORS_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_SIMULATORS_PACKAGE_DEPENDS "${VIREO_DEB_PACKAGE} (= ${PROJECT_VERSION})")
set(CPACK_DEBIAN_SIMULATORS_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_SIMULATORS_DESCRIPTION
    "simulated devices for the Vireo card-interface server
A simulated resident ID-card reader and simulated door-lock and member-card
encoders, with the file names of the real devices' libraries, for trying
the server and testing a front-desk system without the devices. Installing
it links them into the data folders that have no device library yet;
removing it takes those links away.")
set(CPACK_DEBIAN_SIMULATORS_PACKAGE_CONTROL_EXTRA ${packaging}/simulators/postinst
                                                  ${packaging}/simulators/postrm)

include(CPack)
