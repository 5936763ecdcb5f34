# What `cmake --install` puts where, and the Debian package CPack makes of it
# (scripts/package.sh). On Linux the tree follows the freedesktop layout, so
# menus, launchers and software centres find the program:
#
#   bin/scrivora-client
#   share/applications/com.scrivora.Client.desktop
#   share/icons/hicolor/<n>x<n>/apps/com.scrivora.Client.png
#   share/metainfo/com.scrivora.Client.metainfo.xml
#   share/man/man1/scrivora-client.1.gz
#   share/doc/scrivora-client/{copyright,changelog.gz}

include(GNUInstallDirs)

if(APPLE)
  install(TARGETS scrivora-client BUNDLE DESTINATION .)
  return()
endif()
install(TARGETS scrivora-client RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
if(WIN32)
  return()
endif()

install(FILES packaging/linux/com.scrivora.Client.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES packaging/linux/com.scrivora.Client.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
foreach(size 16 32 48 64 128 256)
  install(FILES resources/icons/hicolor/${size}x${size}/com.scrivora.Client.png
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
endforeach()

# The manual page, and what Debian wants in the package's doc folder: the
# copyright file and the changelog. Compressed the most and without a time
# stamp, so the package's bytes do not change from build to build.
set(SCRIVORA_CHANGELOG_GZ "${CMAKE_CURRENT_BINARY_DIR}/packaging/changelog.gz")
set(SCRIVORA_MANPAGE_GZ "${CMAKE_CURRENT_BINARY_DIR}/packaging/scrivora-client.1.gz")
foreach(pair "changelog|${SCRIVORA_CHANGELOG_GZ}" "scrivora-client.1|${SCRIVORA_MANPAGE_GZ}")
  string(REPLACE "|" ";" pair "${pair}")
  list(GET pair 0 source)
  list(GET pair 1 compressed)
  # Ninja makes an output's folder itself; Unix Makefiles do not.
  get_filename_component(folder "${compressed}" DIRECTORY)
  add_custom_command(
    OUTPUT "${compressed}"
    COMMAND "${CMAKE_COMMAND}" -E make_directory "${folder}"
    COMMAND gzip -9nc "${PROJECT_SOURCE_DIR}/packaging/linux/${source}" > "${compressed}"
    DEPENDS packaging/linux/${source}
    VERBATIM)
endforeach()
add_custom_target(scrivora_compressed_docs ALL DEPENDS "${SCRIVORA_CHANGELOG_GZ}" "${SCRIVORA_MANPAGE_GZ}")
install(FILES packaging/linux/copyright "${SCRIVORA_CHANGELOG_GZ}" DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/scrivora-client)
install(FILES "${SCRIVORA_MANPAGE_GZ}" DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME scrivora-client)
set(CPACK_PACKAGE_VENDOR Scrivora)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "Scrivora <support@scrivora.com>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "desktop client of the Scrivora manuscript submission service")
set(CPACK_PACKAGE_DESCRIPTION
    "Scrivora Client mails an author's manuscript (a Word document) to one editor\n"
    "after another from the author's own QQ Mail or 163 Mail mailbox, paced by a\n"
    "submission plan kept on the Scrivora web site. It keeps the plan's and the\n"
    "mailbox's daily limits and reports every sent mail back to the service.\n"
    "One window, Chinese interface.")
string(JOIN "" CPACK_PACKAGE_DESCRIPTION ${CPACK_PACKAGE_DESCRIPTION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION mail)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "${SCRIVORA_HOME_PAGE_URL}")
# The libraries the program links come from dpkg-shlibdeps. Qt loads its
# platform plugins at run time, which dpkg-shlibdeps cannot see; without
# them no window opens. QtKeychain loads libsecret at run time too; without
# it the authorization code is not kept between runs, so it is recommended.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins")
# libcurl is loaded at its first use, not linked (cmake/CurlAtFirstUse.cmake),
# so dpkg-shlibdeps does not see it. The package depends on it as
# dpkg-shlibdeps does on a linked library it has no symbols file of: by the
# shlibs entry of the package that holds the library.
if(SCRIVORA_CURL_SONAME)
  find_program(SCRIVORA_DPKG_QUERY dpkg-query)
  set(curl_dependency "")
  if(SCRIVORA_DPKG_QUERY)
    execute_process(
      COMMAND "${SCRIVORA_DPKG_QUERY}" -S "${SCRIVORA_CURL_LIBRARY_FILE}"
      OUTPUT_VARIABLE curl_owner
      ERROR_QUIET
      RESULT_VARIABLE status)
    # "libcurl4:amd64: /usr/lib/x86_64-linux-gnu/libcurl.so.4.8.0"
    if(status EQUAL 0 AND curl_owner MATCHES "^([^:, ]+(:[^:, ]+)?): ")
      execute_process(
        COMMAND "${SCRIVORA_DPKG_QUERY}" --control-show "${CMAKE_MATCH_1}" shlibs
        OUTPUT_VARIABLE curl_shlibs
        ERROR_QUIET
        RESULT_VARIABLE status)
      # "libcurl 4 libcurl4 (>= 7.88.1)" for the soname libcurl.so.4
      string(REGEX REPLACE "^(.*)\\.so\\.(.*)$" "\\1;\\2" soname_parts "${SCRIVORA_CURL_SONAME}")
      list(GET soname_parts 0 curl_name)
      list(GET soname_parts -1 curl_abi)
      string(REPLACE "." "\\." curl_name "${curl_name}")
      string(REPLACE "." "\\." curl_abi "${curl_abi}")
      if(status EQUAL 0 AND curl_shlibs MATCHES "(^|\n)${curl_name} ${curl_abi} ([^\n]+)")
        string(STRIP "${CMAKE_MATCH_2}" curl_dependency)
      endif()
    endif()
  endif()
  if(curl_dependency)
    string(APPEND CPACK_DEBIAN_PACKAGE_DEPENDS ", ${curl_dependency}")
  elseif(SCRIVORA_SHIPPED_BUILD)
    message(FATAL_ERROR "No Debian package with a shlibs entry holds ${SCRIVORA_CURL_LIBRARY_FILE}: "
                        "the package could not depend on libcurl")
  else()
    message(WARNING "No Debian package with a shlibs entry holds ${SCRIVORA_CURL_LIBRARY_FILE}: "
                    "a Debian package built here would not depend on libcurl")
  endif()
endif()
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "libsecret-1-0, fonts-noto-cjk")
# No maintainer scripts: the desktop's triggers refresh menus and icon caches.
include(CPack)
