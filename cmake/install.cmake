# What `cmake --install` puts where, and the packages CPack makes of it (scripts/package):
#   Linux    two Debian packages: lumetra (the window, lumetra-cli, lumetra-glyphs) and
#            lumetra-sim (the simulator, the only program that needs Unicorn);
#   Windows  one zip: lumetra.exe, lumetra-cli.exe, README.txt (for a Windows user) and LICENSE
#            side by side; and the same files in a per-user installer (lumetra_installer).
# Programs are named here by their target names only, each behind if(TARGET …), so that this file
# does not care which folder builds them or which options left them out.

set(LUMETRA_MAINTAINER "The Lumetra developers <lumetra@example.org>")

# lumetra_shipped builds what the packages hold and nothing else (no tests, no benchmarks):
# scripts/package builds it, then runs CPack.
add_custom_target(lumetra_shipped)

if(WIN32)
  # A Windows program is unpacked into a folder of its own and started from there.
  foreach(program lumetra lumetra-cli)
    if(TARGET ${program})
      install(TARGETS ${program} RUNTIME DESTINATION . COMPONENT lumetra)
      add_dependencies(lumetra_shipped ${program})
    endif()
  endforeach()
  configure_file(${PROJECT_SOURCE_DIR}/data/windows/README.txt ${PROJECT_BINARY_DIR}/README.txt
                 @ONLY NEWLINE_STYLE CRLF)
  install(FILES ${PROJECT_BINARY_DIR}/README.txt ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION .
          COMPONENT lumetra)

  # The installer (NSIS, data/windows/installer.nsi) of what the zip holds, stripped as CPack
  # strips it: built by the target lumetra_installer, beside the zip.
  find_program(LUMETRA_MAKENSIS makensis)
  if(LUMETRA_MAKENSIS AND TARGET lumetra AND TARGET lumetra-cli)
    set(stage ${PROJECT_BINARY_DIR}/installer-files)
    set(setup ${PROJECT_BINARY_DIR}/lumetra-${PROJECT_VERSION}-windows-x64-setup.exe)
    set(script ${PROJECT_SOURCE_DIR}/data/windows/installer.nsi)
    add_custom_command(
      OUTPUT ${setup}
      COMMAND ${CMAKE_COMMAND} -E rm -rf ${stage}
      COMMAND ${CMAKE_COMMAND} --install ${PROJECT_BINARY_DIR} --prefix ${stage} --strip
              --component lumetra
      COMMAND ${LUMETRA_MAKENSIS} -V2 -DVERSION=${PROJECT_VERSION}
              -DWINDOW=${stage}/lumetra.exe -DCLI=${stage}/lumetra-cli.exe
              -DREADME=${stage}/README.txt -DLICENSE=${stage}/LICENSE -DOUTFILE=${setup} ${script}
      DEPENDS lumetra lumetra-cli ${script} ${PROJECT_BINARY_DIR}/README.txt
              ${PROJECT_SOURCE_DIR}/LICENSE
      COMMENT "Making the installer ${setup}")
    add_custom_target(lumetra_installer DEPENDS ${setup})
  endif()

  set(CPACK_GENERATOR ZIP)
  set(CPACK_PACKAGE_FILE_NAME lumetra-${PROJECT_VERSION}-windows-x64)
  set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
  set(CPACK_STRIP_FILES ON)
  include(CPack)
  return()
endif()

include(GNUInstallDirs)
find_program(LUMETRA_GZIP gzip REQUIRED)

set(data ${PROJECT_SOURCE_DIR}/data)
set(out ${PROJECT_BINARY_DIR}/data)
set(generated)

# A date in the man pages and the Debian changelog; SOURCE_DATE_EPOCH, when set, makes it the
# same at every build of one commit (scripts/package sets it to the commit's date).
string(TIMESTAMP LUMETRA_DATE "%Y-%m-%d" UTC)
string(TIMESTAMP LUMETRA_DEB_DATE "%a, %d %b %Y %H:%M:%S +0000" UTC)

# gzip -n: no name or time stored, so that the same file compresses to the same bytes.
function(lumetra_gzip source output)
  add_custom_command(OUTPUT ${output}
                     COMMAND ${LUMETRA_GZIP} -9nc ${source} > ${output}
                     DEPENDS ${source}
                     COMMENT "Compressing ${output}")
  set(generated ${generated} ${output} PARENT_SCOPE)
endfunction()

# lumetra-cli's exit statuses in its man page come from the program's own table.
include(${CMAKE_CURRENT_LIST_DIR}/exit_status_man.cmake)
lumetra_exit_status_man(${PROJECT_SOURCE_DIR}/diagnosis/exit_status_table.h
                        LUMETRA_EXIT_STATUS_MAN)

# Each program with its man page, in the package named by its component.
set(components)
foreach(entry lumetra:lumetra lumetra-cli:lumetra lumetra-glyphs:lumetra lumetra-sim:sim)
  string(REPLACE ":" ";" entry ${entry})
  list(GET entry 0 program)
  list(GET entry 1 component)
  if(NOT TARGET ${program})
    continue()
  endif()
  list(APPEND components ${component})
  add_dependencies(lumetra_shipped ${program})
  install(TARGETS ${program} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT ${component})
  configure_file(${data}/man/${program}.1.in ${out}/man/${program}.1 @ONLY)
  lumetra_gzip(${out}/man/${program}.1 ${out}/man/${program}.1.gz)
  install(FILES ${out}/man/${program}.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1
          COMPONENT ${component})
endforeach()
list(REMOVE_DUPLICATES components)

if(TARGET lumetra)
  # The icon's PNG sizes, for desktops that do not draw SVG icons themselves.
  find_program(LUMETRA_RSVG_CONVERT rsvg-convert REQUIRED)
  # The desktop entry with its name and comment in every language of po/.
  set(desktop ${out}/lumetra.desktop)
  set(catalogues)
  foreach(language ${LUMETRA_LANGUAGES})
    list(APPEND catalogues ${PROJECT_SOURCE_DIR}/po/${language}.po)
  endforeach()
  add_custom_command(OUTPUT ${desktop}
                     COMMAND ${LUMETRA_MSGFMT} --desktop --template=${data}/lumetra.desktop
                             -d ${PROJECT_SOURCE_DIR}/po --output-file=${desktop}
                     DEPENDS ${data}/lumetra.desktop ${catalogues} ${PROJECT_SOURCE_DIR}/po/LINGUAS
                     COMMENT "The desktop entry in every language")
  list(APPEND generated ${desktop})
  install(FILES ${desktop} DESTINATION ${CMAKE_INSTALL_DATADIR}/applications COMPONENT lumetra)
  install(FILES ${data}/icons/lumetra.svg
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps COMPONENT lumetra)
  foreach(size 16 24 32 48 64 128 256)
    set(png ${out}/icons/${size}x${size}/lumetra.png)
    add_custom_command(OUTPUT ${png}
                       COMMAND ${LUMETRA_RSVG_CONVERT} -w ${size} -h ${size}
                               -o ${png} ${data}/icons/lumetra.svg
                       DEPENDS ${data}/icons/lumetra.svg
                       COMMENT "Drawing the ${size}x${size} icon")
    file(MAKE_DIRECTORY ${out}/icons/${size}x${size})
    list(APPEND generated ${png})
    install(FILES ${png} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps
            COMPONENT lumetra)
  endforeach()
endif()

foreach(entry lumetra-cli:lumetra lumetra-sim:sim)
  string(REPLACE ":" ";" entry ${entry})
  list(GET entry 0 program)
  list(GET entry 1 component)
  if(TARGET ${program})
    install(FILES ${data}/completion/${program}
            DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions
            COMPONENT ${component})
  endif()
endforeach()

# The station: lumetra-cli watch as a service, installed but not enabled, its settings and the
# rotation of its logs (conffiles: an upgrade keeps what the person wrote).
if(TARGET lumetra-cli)
  # What its JSON objects hold, for the scripts that read them (the man page names it).
  install(FILES ${data}/schema/lumetra-cli.schema.json DESTINATION ${CMAKE_INSTALL_DATADIR}/lumetra
          COMPONENT lumetra)
  install(FILES ${data}/station/lumetra-station@.service DESTINATION lib/systemd/system
          COMPONENT lumetra)
  install(FILES ${data}/station/station.conf DESTINATION /etc/lumetra COMPONENT lumetra)
  install(FILES ${data}/station/lumetra.logrotate DESTINATION /etc/logrotate.d RENAME lumetra
          COMPONENT lumetra)
  file(WRITE ${out}/debian/conffiles "/etc/lumetra/station.conf\n/etc/logrotate.d/lumetra\n")
  set(CPACK_DEBIAN_LUMETRA_PACKAGE_CONTROL_EXTRA ${out}/debian/conffiles)
endif()

# Each package's documentation; the copyright and changelog that Debian asks for go only into
# the packages (EXCLUDE_FROM_ALL: CPack installs them by component, `cmake --install` does not).
file(READ ${PROJECT_SOURCE_DIR}/LICENSE license)
string(REGEX MATCH "Copyright \\(c\\) ([^\n]*)" _ "${license}")
set(LUMETRA_COPYRIGHT ${CMAKE_MATCH_1})
string(REGEX REPLACE "^.*\n\n(Permission is hereby granted)" "\\1" license "${license}")
string(STRIP "${license}" license)
# A licence text in a Debian copyright file: each line indented, an empty line as " .".
string(REGEX REPLACE "\n\n" "\n.\n" license "${license}")
string(REPLACE "\n" "\n " license "${license}")
set(LUMETRA_LICENSE_TEXT " ${license}")
configure_file(${data}/debian/copyright.in ${out}/debian/copyright @ONLY)
# The Debian revision: the packaging's own number within one version of Lumetra.
set(LUMETRA_DEB_REVISION 1)
set(LUMETRA_DEB_VERSION ${PROJECT_VERSION}-${LUMETRA_DEB_REVISION})
configure_file(${data}/debian/changelog.in ${out}/debian/changelog @ONLY)
lumetra_gzip(${out}/debian/changelog ${out}/debian/changelog.Debian.gz)

# Debian's layout: the folder is named for the package (CMAKE_INSTALL_DOCDIR would be the
# project's name, with a capital).
foreach(component ${components})
  if(component STREQUAL "sim")
    set(docdir ${CMAKE_INSTALL_DATAROOTDIR}/doc/lumetra-sim)
    set(readme ${PROJECT_SOURCE_DIR}/sim/README.md)
  else()
    set(docdir ${CMAKE_INSTALL_DATAROOTDIR}/doc/lumetra)
    set(readme ${PROJECT_SOURCE_DIR}/README.md)
  endif()
  install(FILES ${readme} ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION ${docdir}
          COMPONENT ${component})
  install(FILES ${out}/debian/copyright ${out}/debian/changelog.Debian.gz DESTINATION ${docdir}
          COMPONENT ${component} EXCLUDE_FROM_ALL)
endforeach()

add_custom_target(lumetra_data ALL DEPENDS ${generated})
add_dependencies(lumetra_shipped lumetra_data)

# The Debian packages.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME lumetra)
set(CPACK_PACKAGE_VENDOR "The Lumetra developers")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_STRIP_FILES ON)
set(CPACK_COMPONENTS_ALL ${components})
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE ${LUMETRA_DEB_REVISION})
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${LUMETRA_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# Dependencies as dpkg-shlibdeps reads them from the programs: Qt for the window, Unicorn for
# the simulator, the C and C++ libraries for all.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)

set(CPACK_DEBIAN_LUMETRA_PACKAGE_NAME lumetra)
set(CPACK_DEBIAN_LUMETRA_PACKAGE_SUGGESTS lumetra-sim)
set(CPACK_COMPONENT_LUMETRA_DESCRIPTION
    "writes an operating system image into a calculator's flash
Lumetra writes a firmware image (the calculator's operating system) into the
flash of an ARM-based calculator. It wakes the boot-ROM monitor over a serial
cable or a calculator emulator's pipe, uploads a small flash loader with
XModem-CRC and streams the image to it page by page.

This package holds the window (lumetra), the same download from a terminal or
a script (lumetra-cli) and a viewer of the window's glyph sets
(lumetra-glyphs).")

set(CPACK_DEBIAN_SIM_PACKAGE_NAME lumetra-sim)
set(CPACK_COMPONENT_SIM_DESCRIPTION
    "simulated calculator for trying Lumetra without one
lumetra-sim plays the calculator on the far end of a pseudo-terminal or an
emulator pipe: its boot monitor, an XModem-CRC receiver, and the uploaded
flash loader running on an emulated ARM core. It can pace the line at a baud
rate, misbehave on purpose, and reports every departure from the protocol.

It serves tests, demonstrations and firmware developers without a device.")

include(CPack)
