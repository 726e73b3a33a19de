# Run by `cmake --install` (install(SCRIPT) in the top-level CMakeLists.txt): writes the desktop
# entry with the installed program's full path on its Exec line, so that file managers start it
# whether or not <prefix>/bin is on their PATH, then refreshes the desktop's MIME cache of the
# applications folder for "Open With". A staged install (DESTDIR, for a package) leaves the
# cache to the package's own trigger.
#
# Set before this script: TSN_DESKTOP_ENTRY (the entry in the source tree), TSN_INSTALL_BINDIR
# and TSN_INSTALL_DATADIR (relative to the prefix, or absolute).

foreach(tsn_folder TSN_INSTALL_BINDIR TSN_INSTALL_DATADIR)
  if(IS_ABSOLUTE "${${tsn_folder}}")
    set(${tsn_folder}_FULL "${${tsn_folder}}")
  else()
    set(${tsn_folder}_FULL "${CMAKE_INSTALL_PREFIX}/${${tsn_folder}}")
  endif()
endforeach()

# The Exec line's program quoted as desktop files require: in double
# quotes, with ", `, $ and \ escaped by a backslash, and each backslash doubled once more for the
# entry's own string escapes.
set(tsn_program "${TSN_INSTALL_BINDIR_FULL}/tessivane")
string(REPLACE "\\" "\\\\" tsn_program "${tsn_program}")
foreach(tsn_reserved "\"" "`" "$")
  string(REPLACE "${tsn_reserved}" "\\${tsn_reserved}" tsn_program "${tsn_program}")
endforeach()
string(REPLACE "\\" "\\\\" tsn_program "${tsn_program}")

file(READ "${TSN_DESKTOP_ENTRY}" tsn_entry)
string(REPLACE "\nExec=tessivane " "\nExec=\"${tsn_program}\" " tsn_entry "${tsn_entry}")
if(NOT tsn_entry MATCHES "\nExec=\"")
  message(FATAL_ERROR "${TSN_DESKTOP_ENTRY} has no line \"Exec=tessivane ...\"")
endif()

set(tsn_applications "$ENV{DESTDIR}${TSN_INSTALL_DATADIR_FULL}/applications")
set(tsn_installed "${tsn_applications}/tessivane.desktop")
message(STATUS "Installing: ${tsn_installed}")
file(MAKE_DIRECTORY "${tsn_applications}")
file(WRITE "${tsn_installed}" "${tsn_entry}")
list(APPEND CMAKE_INSTALL_MANIFEST_FILES "${tsn_installed}")

if("$ENV{DESTDIR}" STREQUAL "")
  # Debian's desktop-file-utils (scripts/install-deps installs it).
  find_program(TSN_UPDATE_DESKTOP_DATABASE update-desktop-database)
  if(TSN_UPDATE_DESKTOP_DATABASE)
    execute_process(COMMAND "${TSN_UPDATE_DESKTOP_DATABASE}" "${tsn_applications}"
                    RESULT_VARIABLE tsn_result)
    if(NOT tsn_result EQUAL 0)
      message(WARNING "update-desktop-database ${tsn_applications} failed (${tsn_result})")
    endif()
  else()
    message(STATUS "update-desktop-database is missing (Debian: desktop-file-utils): run it for "
                   "${tsn_applications} once it is installed, for \"Open With tessivane\"")
  endif()
endif()
