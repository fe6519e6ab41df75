# Builds the Debian package with cpack and checks what it installs: the
# program (without Qt, and no name of the build machine's folders in it), the
# window module where the program looks for it, its button icons, the
# launcher entry, the drawn application icon at every size, AppStream
# metadata that validates, the copyright file, the manual page (the same
# commands and options as --help) and completions the three shells parse.
# Run as: cmake -DBIN=<build dir> -DSRC=<source dir> -P check_package.cmake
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

# libcurl, OpenSSL and libzip are opened at their first use rather than
# linked, so the scan of the programs cannot find them: the package names
# them itself.
execute_process(COMMAND dpkg-deb -f ${debs} Depends OUTPUT_VARIABLE depends RESULT_VARIABLE rc)
foreach(lib libcurl4 libssl3 libzip4)
  if(NOT rc EQUAL 0 OR NOT depends MATCHES "(^|[ ,])${lib}([ ,(]|\n|$)")
    message(FATAL_ERROR "the package does not depend on ${lib}: ${depends}")
  endif()
endforeach()

set(expected
  "-rwxr-xr-x ./usr/bin/korvane"
  "-rw-r--r-- ./usr/lib/korvane/korvane-window.so"
  "-rw-r--r-- ./usr/share/applications/io.korvane.Korvane.desktop"
  "-rw-r--r-- ./usr/share/metainfo/io.korvane.Korvane.metainfo.xml"
  "-rw-r--r-- ./usr/share/doc/korvane/copyright"
  "-rw-r--r-- ./usr/share/doc/korvane/changelog.gz"
  "-rw-r--r-- ./usr/share/korvane/media/icons/sync.png"
  "-rw-r--r-- ./usr/share/korvane/media/icons/folder.png"
  "-rw-r--r-- ./usr/share/man/man1/korvane.1.gz"
  "-rw-r--r-- ./usr/share/bash-completion/completions/korvane"
  "-rw-r--r-- ./usr/share/zsh/vendor-completions/_korvane"
  "-rw-r--r-- ./usr/share/fish/vendor_completions.d/korvane.fish")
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

set(root "${out}/root")
file(MAKE_DIRECTORY "${root}")
execute_process(COMMAND dpkg-deb -x ${debs} "${root}")

# The command line loads no Qt; the module does.
execute_process(COMMAND objdump -p "${root}/usr/bin/korvane" OUTPUT_VARIABLE needed)
if(needed MATCHES "NEEDED +libQt")
  message(FATAL_ERROR "usr/bin/korvane links Qt:\n${needed}")
endif()
execute_process(COMMAND objdump -p "${root}/usr/lib/korvane/korvane-window.so" OUTPUT_VARIABLE needed)
if(NOT needed MATCHES "NEEDED +libQt6Widgets")
  message(FATAL_ERROR "the window module does not link Qt Widgets:\n${needed}")
endif()
# The program looks for the module where the package puts it: with the
# module away, its one line names that folder.
file(RENAME "${root}/usr/lib/korvane/korvane-window.so" "${root}/korvane-window.so.away")
file(REAL_PATH "${root}" real_root)
execute_process(COMMAND ${CMAKE_COMMAND} -E env LC_ALL=en_US.UTF-8 "${root}/usr/bin/korvane"
  RESULT_VARIABLE rc ERROR_VARIABLE err)
if(NOT rc EQUAL 1 OR NOT err STREQUAL
   "Cannot open the window: korvane-window.so was not found in ${real_root}/usr/bin, ${real_root}/usr/lib/korvane; commands still work (see korvane --help).\n")
  message(FATAL_ERROR "korvane without its module: ${rc}\n${err}")
endif()
# Nothing names the folders the package was built in.
string(REGEX REPLACE "([][+.*()^$|?])" "\\\\\\1" src_re "${SRC}")
string(REGEX REPLACE "([][+.*()^$|?])" "\\\\\\1" bin_re "${BIN}")
foreach(file usr/bin/korvane korvane-window.so.away)
  file(STRINGS "${root}/${file}" leaks REGEX "${src_re}|${bin_re}")
  if(leaks)
    message(FATAL_ERROR "${file} names the build machine's folders: ${leaks}")
  endif()
endforeach()

# The manual page names every command and option that --help shows; each
# completion script parses in its shell (skipped where the shell is absent).
execute_process(COMMAND "${root}/usr/bin/korvane" --help OUTPUT_VARIABLE help)
execute_process(COMMAND gzip -dc "${root}/usr/share/man/man1/korvane.1.gz" OUTPUT_VARIABLE man)
string(REPLACE "\\-" "-" man_plain "${man}")
string(REGEX MATCHALL "\n  ([a-z]+)[^\n]*" help_commands "${help}")
string(REGEX MATCHALL "(^|[ ,])--?[a-zA-Z]+" help_options "${help}")
foreach(word ${help_options})
  string(STRIP "${word}" word)
  string(REGEX REPLACE "^," "" word "${word}")
  if(NOT man_plain MATCHES "fB${word}\\\\fR")
    string(APPEND missing "  man page: option ${word}\n")
  endif()
endforeach()
foreach(cmd pull push sync watch install update uninstall addons backups restore history gui)
  if(NOT help MATCHES "\n  ${cmd}[ \n]" OR NOT man_plain MATCHES "\n\\.B ${cmd}[ \n]")
    string(APPEND missing "  --help and man page: command ${cmd}\n")
  endif()
endforeach()
if(NOT man MATCHES "^\\.TH KORVANE 1 ")
  string(APPEND missing "  man page header\n")
endif()
foreach(pair "bash;bash-completion/completions/korvane" "zsh;zsh/vendor-completions/_korvane"
             "fish;fish/vendor_completions.d/korvane.fish")
  list(GET pair 0 shell)
  list(GET pair 1 file)
  unset(shell_exe)
  find_program(shell_exe ${shell} NO_CACHE)
  if(shell_exe)
    execute_process(COMMAND ${shell_exe} -n "${root}/usr/share/${file}" RESULT_VARIABLE rc ERROR_VARIABLE serr)
    if(NOT rc EQUAL 0)
      string(APPEND missing "  ${shell} -n ${file}: ${serr}\n")
    endif()
  else()
    message(STATUS "${shell} not installed: its completion was not parsed")
  endif()
  file(READ "${root}/usr/share/${file}" script)
  foreach(word restore backups history hub wardrobe config version)
    string(FIND "${script}" "${word}" at)
    if(at EQUAL -1)
      string(APPEND missing "  ${shell} completion lacks ${word}\n")
    endif()
  endforeach()
endforeach()
if(missing)
  message(FATAL_ERROR "manual page and completions:\n${missing}")
endif()

# The metadata as installed validates.
find_program(APPSTREAMCLI appstreamcli)
if(APPSTREAMCLI)
  execute_process(COMMAND ${APPSTREAMCLI} validate --no-net
    "${root}/usr/share/metainfo/io.korvane.Korvane.metainfo.xml"
    RESULT_VARIABLE rc OUTPUT_VARIABLE vlog ERROR_VARIABLE vlog)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "appstreamcli validate:\n${vlog}")
  endif()
endif()
message(STATUS "package file list: 1 passed, 0 failed")
