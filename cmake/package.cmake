# Installation and the Debian package: the program, its manual page, the
# licence in the machine-readable copyright format and the changelog.
include(GNUInstallDirs)

# The package's maintainer: Debian's own DEBFULLNAME and DEBEMAIL when set.
if(DEFINED ENV{DEBFULLNAME} AND DEFINED ENV{DEBEMAIL})
  set(maintainer_default "$ENV{DEBFULLNAME} <$ENV{DEBEMAIL}>")
else()
  set(maintainer_default "crawler maintainers <crawler-maintainers@example.org>")
endif()
set(CRAWLER_MAINTAINER "${maintainer_default}" CACHE STRING
    "Maintainer of the Debian package, as NAME <ADDRESS>")
if(NOT CRAWLER_MAINTAINER MATCHES "^[^<>]+ <[^<>@ ]+@[^<>@ ]+\\.[^<>@ .]+>$")
  message(FATAL_ERROR "CRAWLER_MAINTAINER \"${CRAWLER_MAINTAINER}\" is not NAME <USER@HOST.DOMAIN>")
endif()

find_program(CRAWLER_GZIP gzip REQUIRED)
set(doc_out ${PROJECT_BINARY_DIR}/doc)

# gzip_file(IN OUT): gzip -9n, as Debian wants documentation (no name or
# time stamp in the header, so the bytes depend on the text alone).
function(crawler_gzip_file in out)
  execute_process(COMMAND ${CRAWLER_GZIP} -9nc ${in} OUTPUT_FILE ${out} RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "gzip -9n ${in} failed: ${rc}")
  endif()
endfunction()

# The manual page names the start address this build was configured with.
# Written at configure time; roff wants a minus sign escaped.
string(REPLACE "-" "\\-" CRAWLER_START_URL_ROFF "${CRAWLER_START_URL}")
string(REGEX REPLACE " <.*$" "" CRAWLER_MAINTAINER_NAME "${CRAWLER_MAINTAINER}")
string(REGEX REPLACE "^.*<(.*)>$" "\\1" CRAWLER_MAINTAINER_ADDRESS "${CRAWLER_MAINTAINER}")
string(REPLACE "-" "\\-" CRAWLER_MAINTAINER_NAME "${CRAWLER_MAINTAINER_NAME}")
string(REPLACE "-" "\\-" CRAWLER_MAINTAINER_ADDRESS "${CRAWLER_MAINTAINER_ADDRESS}")
configure_file(doc/crawler.1.in ${doc_out}/crawler.1 @ONLY)
crawler_gzip_file(${doc_out}/crawler.1 ${doc_out}/crawler.1.gz)

# copyright: the header in doc/copyright.in, LICENSE's text as its licence
# paragraph (each line indented, an empty line written as " .").
file(STRINGS LICENSE license_lines)
set(CRAWLER_LICENSE_TEXT "")
foreach(line IN LISTS license_lines)
  if(line STREQUAL "")
    set(line ".")
  endif()
  string(APPEND CRAWLER_LICENSE_TEXT " ${line}\n")
endforeach()
string(REGEX REPLACE "\n$" "" CRAWLER_LICENSE_TEXT "${CRAWLER_LICENSE_TEXT}")
configure_file(doc/copyright.in ${doc_out}/copyright @ONLY)

# The changelog's newest entry must be this version's.
file(STRINGS doc/changelog.in changelog_top LIMIT_COUNT 1)
if(NOT changelog_top MATCHES "^crawler \\(${PROJECT_VERSION}\\) ")
  message(FATAL_ERROR "doc/changelog.in begins with \"${changelog_top}\": "
                      "add an entry for version ${PROJECT_VERSION} on top")
endif()
configure_file(doc/changelog.in ${doc_out}/changelog @ONLY)
crawler_gzip_file(${doc_out}/changelog ${doc_out}/changelog.gz)

if(TARGET crawler)
  install(TARGETS crawler RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()
install(FILES ${doc_out}/crawler.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${doc_out}/copyright ${doc_out}/changelog.gz DESTINATION ${CMAKE_INSTALL_DOCDIR})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME crawler)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "${CRAWLER_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${CRAWLER_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "breadth-first web crawler for the command line")
# The long description, below the summary line.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "crawler starts at its built-in start page and follows every link it
finds, level by level, over HTTP and HTTPS (HTTP/2 included). It prints
one line per new address and appends every link it finds to the file
www/urls.txt in its program directory.")
set(CPACK_DEBIAN_PACKAGE_SECTION web)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_STRIP_FILES ON)
find_program(CRAWLER_DPKG_SHLIBDEPS dpkg-shlibdeps)
if(CRAWLER_DPKG_SHLIBDEPS)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
else()
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "libssl3, zlib1g, libnghttp2-14, libidn2-0, libxxhash0")
endif()
include(CPack)
