# What `cmake --install` puts where, and the Debian package cpack makes of it.
# The program finds its window module in ../lib/korvane and its button icons
# in ../share/korvane/media/icons, so an installed tree runs from wherever it
# is put.
include(GNUInstallDirs)
# cpack and the package test install what the build made; they never start
# a build of every target themselves.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
  OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

install(TARGETS korvane RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# The window module: beside the programs on Windows (korvane.com, korvane.exe),
# in the library folder elsewhere (src/main looks in both); not executable.
if(WIN32)
  install(TARGETS korvane_gui RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()
if(TARGET korvane_window)
  if(WIN32)
    set(kx_module_dest ${CMAKE_INSTALL_BINDIR})
  else()
    set(kx_module_dest ${CMAKE_INSTALL_LIBDIR}/korvane)
  endif()
  install(TARGETS korvane_window LIBRARY DESTINATION ${kx_module_dest}
    PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
endif()
install(DIRECTORY ${CMAKE_SOURCE_DIR}/media/icons DESTINATION ${CMAKE_INSTALL_DATADIR}/korvane/media
  FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
install(FILES ${CMAKE_SOURCE_DIR}/packaging/io.korvane.Korvane.desktop
  DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
configure_file(${CMAKE_SOURCE_DIR}/packaging/io.korvane.Korvane.metainfo.xml
  ${CMAKE_BINARY_DIR}/packaging/io.korvane.Korvane.metainfo.xml @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/packaging/io.korvane.Korvane.metainfo.xml
  DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(FILES ${CMAKE_SOURCE_DIR}/packaging/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR})

# Debian wants the changelog compressed, reproducibly (no name, no time);
# a native package (version without a Debian revision) names it changelog.gz.
string(TIMESTAMP KX_BUILD_DATE "%a, %d %b %Y %H:%M:%S +0000" UTC)
file(WRITE ${CMAKE_BINARY_DIR}/packaging/changelog
  "korvane (${PROJECT_VERSION}) unstable; urgency=medium\n\n"
  "  * Release ${PROJECT_VERSION}.\n\n"
  " -- Korvane <support@korvane.io>  ${KX_BUILD_DATE}\n")
install(CODE "execute_process(COMMAND gzip -9nf -k \"${CMAKE_BINARY_DIR}/packaging/changelog\")")
install(FILES ${CMAKE_BINARY_DIR}/packaging/changelog.gz DESTINATION ${CMAKE_INSTALL_DOCDIR})

# The manual page and the shell completions, written by the program from the
# description its --help prints, so the three never disagree.
if(NOT WIN32)
  install(CODE "
    set(work \"${CMAKE_BINARY_DIR}/packaging/cli-docs\")
    file(MAKE_DIRECTORY \"\${work}\")
    execute_process(COMMAND \"$<TARGET_FILE:korvane>\" --manpage OUTPUT_FILE \"\${work}/korvane.1\" RESULT_VARIABLE rc)
    if(NOT rc EQUAL 0)
      message(FATAL_ERROR \"korvane --manpage failed: \${rc}\")
    endif()
    execute_process(COMMAND gzip -9nf \"\${work}/korvane.1\")
    foreach(shell bash zsh fish)
      execute_process(COMMAND \"$<TARGET_FILE:korvane>\" --completion \${shell}
        OUTPUT_FILE \"\${work}/\${shell}\" RESULT_VARIABLE rc)
      if(NOT rc EQUAL 0)
        message(FATAL_ERROR \"korvane --completion \${shell} failed: \${rc}\")
      endif()
    endforeach()
    set(share \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_DATADIR}\")
    set(perms FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
    file(INSTALL \"\${work}/korvane.1.gz\" DESTINATION \"\${share}/man/man1\" \${perms})
    file(INSTALL \"\${work}/bash\" DESTINATION \"\${share}/bash-completion/completions\" RENAME korvane \${perms})
    file(INSTALL \"\${work}/zsh\" DESTINATION \"\${share}/zsh/vendor-completions\" RENAME _korvane \${perms})
    file(INSTALL \"\${work}/fish\" DESTINATION \"\${share}/fish/vendor_completions.d\" RENAME korvane.fish \${perms})
  ")
endif()

# The drawn application icon, at the sizes the hicolor theme has.
if(TARGET make_app_icons)
  install(CODE "
    set(dest \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_DATADIR}/icons/hicolor\")
    set(work \"${CMAKE_BINARY_DIR}/packaging/app-icons\")
    execute_process(COMMAND \"${CMAKE_COMMAND}\" -E env QT_QPA_PLATFORM=offscreen
      \"$<TARGET_FILE:make_app_icons>\" \"\${work}\" RESULT_VARIABLE rc)
    if(NOT rc EQUAL 0)
      message(FATAL_ERROR \"make_app_icons failed: \${rc}\")
    endif()
    foreach(size 16 24 32 48 64 128 256)
      file(INSTALL \"\${work}/\${size}x\${size}/korvane.png\"
        DESTINATION \"\${dest}/\${size}x\${size}/apps\"
        FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
    endforeach()
  ")
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME korvane)
set(CPACK_PACKAGE_VENDOR Korvane)
set(CPACK_PACKAGE_CONTACT "Korvane <support@korvane.io>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "guild companion beside World of Warcraft")
set(CPACK_PACKAGE_DESCRIPTION "Keeps a guild's roster and calendar in step between the game and the guild
site, and installs and updates the guild's addons; lives in the system tray.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Opened at their first use rather than linked, so the scan of the
# programs does not see them.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libcurl4, libssl3, libzip4")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE https://korvane.io/)
include(CPack)
