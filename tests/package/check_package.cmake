# Builds the Debian package with cpack and checks what it installs: the
# program, its button icons, the launcher entry, the drawn application icon
# at every size, AppStream metadata that validates, the copyright file.
# Run as: cmake -DBIN=<build dir> -P check_package.cmake
set(out "${BIN}/package-test")
file(REMOVE_RECURSE "${out}")
execute_process(COMMAND cpack -G DEB -B "${out}" WORKING_DIRECTORY "${BIN}"
  RESULT_VARIABLE rc OUTPUT_VARIABLE log ERROR_VARIABLE log)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "cpack failed (${rc}):\n${log}")
endif()
file(GLOB debs "${out}/*.deb")
list(LENGTH debs n)
if(NOT n EQUAL 1)
  message(FATAL_ERROR "expected one .deb in ${out}, found ${n}")
endif()
execute_process(COMMAND dpkg-deb -c ${debs} OUTPUT_VARIABLE listing RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "dpkg-deb -c failed")
endif()

set(expected
  "-rwxr-xr-x ./usr/bin/korvane"
  "-rw-r--r-- ./usr/share/applications/io.korvane.Korvane.desktop"
  "-rw-r--r-- ./usr/share/metainfo/io.korvane.Korvane.metainfo.xml"
  "-rw-r--r-- ./usr/share/doc/korvane/copyright"
  "-rw-r--r-- ./usr/share/doc/korvane/changelog.gz"
  "-rw-r--r-- ./usr/share/korvane/media/icons/sync.png"
  "-rw-r--r-- ./usr/share/korvane/media/icons/folder.png")
foreach(size 16 24 32 48 64 128 256)
  list(APPEND expected "-rw-r--r-- ./usr/share/icons/hicolor/${size}x${size}/apps/korvane.png")
endforeach()
set(missing "")
foreach(entry ${expected})
  string(REPLACE " " ";" parts "${entry}")
  list(GET parts 0 mode)
  list(GET parts 1 path)
  string(REGEX REPLACE "([][+.*()^$])" "\\\\\\1" path_re "${path}")
  if(NOT listing MATCHES "(^|\n)${mode} [^\n]* ${path_re}(\n|$)")
    string(APPEND missing "  ${entry}\n")
  endif()
endforeach()
# Nothing of the build or test tree leaks in.
if(listing MATCHES "devsite|test_|/include/|\\.a\n")
  string(APPEND missing "  (unexpected build files)\n")
endif()
if(missing)
  message(FATAL_ERROR "package lacks:\n${missing}listing:\n${listing}")
endif()

# The metadata as installed validates.
find_program(APPSTREAMCLI appstreamcli)
if(APPSTREAMCLI)
  set(root "${out}/root")
  file(MAKE_DIRECTORY "${root}")
  execute_process(COMMAND dpkg-deb -x ${debs} "${root}")
  execute_process(COMMAND ${APPSTREAMCLI} validate --no-net
    "${root}/usr/share/metainfo/io.korvane.Korvane.metainfo.xml"
    RESULT_VARIABLE rc OUTPUT_VARIABLE vlog ERROR_VARIABLE vlog)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "appstreamcli validate:\n${vlog}")
  endif()
endif()
message(STATUS "package file list: 1 passed, 0 failed")
