# SPDX-License-Identifier: MIT
# Packages of the installed program: `cpack -G DEB` in the build directory makes a Debian package
# whose library dependencies dpkg-shlibdeps works out from the binary.

set(PICWND_PACKAGE_MAINTAINER "picwnd developers <picwnd-devel@example.org>"
    CACHE STRING "Name and e-mail address of whoever builds the packages")

set(CPACK_PACKAGE_NAME picwnd)
set(CPACK_PACKAGE_VENDOR "picwnd developers")
set(CPACK_PACKAGE_CONTACT "${PICWND_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "show a picture as a shaped, frameless window that stays on top")
# Debian wants the long description in lines of at most 80 characters.
string(JOIN "\n" CPACK_PACKAGE_DESCRIPTION
    "picwnd shows one picture as a window of its own on the desktop: no frame,"
    "no title bar, always on top, and shaped like the picture, since every exactly"
    "opaque-white pixel is cut out of the window. The window is moved with the"
    "keyboard in steps of 1, 10 or 20 pixels, made more or less translucent in ten"
    "steps, and closed with X. An optional placement file in the current directory"
    "gives its starting position.")
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_CHECKSUM SHA256)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${PICWND_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Qt loads image formats as plugins, which no library dependency brings in: the formats beyond
# those of Qt's own GUI library that the desktop entry offers to open come from this package.
set(CPACK_DEBIAN_PACKAGE_DEPENDS qt6-image-formats-plugins)

find_program(PICWND_DPKG dpkg)
if(PICWND_DPKG)
    set(CPACK_GENERATOR DEB)
else()
    set(CPACK_GENERATOR TGZ)
endif()

include(CPack)

# --- The licence and the changelog, in share/doc/picwnd ----------------------------------------
# Every installed copy carries them (the MIT licence asks for its notice to go with the program),
# in the forms of Debian's policy, made from the repository's own LICENSE and CHANGELOG.md.
set(licence ${PROJECT_SOURCE_DIR}/LICENSE)
set(changelog ${PROJECT_SOURCE_DIR}/CHANGELOG.md)
set(metainfo ${PROJECT_SOURCE_DIR}/data/org.example.picwnd.metainfo.xml)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${licence} ${changelog} ${metainfo})

# copyright: LICENSE in Debian's machine-readable format, which calls the MIT licence "Expat".
file(READ ${licence} text)
if(NOT text MATCHES "\nCopyright \\(c\\) ([^\n]+)\n\n(.+)")
    message(FATAL_ERROR "LICENSE has no line 'Copyright (c) ...' followed by the licence's terms")
endif()
set(holder "${CMAKE_MATCH_1}")
string(STRIP "${CMAKE_MATCH_2}" terms)
string(REPLACE "\n\n" "\n.\n" terms "${terms}")
string(REPLACE "\n" "\n " terms "${terms}")
file(GENERATE OUTPUT ${PROJECT_BINARY_DIR}/debian/copyright CONTENT
"Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: ${PROJECT_NAME}

Files: *
Copyright: ${holder}
License: Expat
 ${terms}
")

# changelog: CHANGELOG.md lists the releases, newest first, each a heading "## VERSION - YYYY-MM-DD"
# over its items ("- ", and lines indented by two spaces that go on with one). The releases of the
# AppStream metadata must be the same versions and dates, and the newest is the project's version.
set(weekdays Sun Mon Tue Wed Thu Fri Sat)
set(months Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec)
set(month_offsets 0 3 2 5 0 3 5 1 4 6 2 4)
set(debian "")
set(signature "")
set(releases "")
set(newest "")
file(STRINGS ${changelog} lines)
foreach(line IN LISTS lines)
    if(line MATCHES "^## ([^ ]+) - ([0-9][0-9][0-9][0-9])-([0-9][0-9])-([0-9][0-9])$")
        set(version ${CMAKE_MATCH_1})
        set(year ${CMAKE_MATCH_2})
        math(EXPR month "${CMAKE_MATCH_3} - 1")
        set(day ${CMAKE_MATCH_4})
        list(APPEND releases "${version} ${year}-${CMAKE_MATCH_3}-${day}")
        if(NOT newest)
            set(newest ${version})
        endif()
        # The day of the week, which a Debian changelog names (Sakamoto's method).
        list(GET month_offsets ${month} offset)
        set(y ${year})
        if(month LESS 2)
            math(EXPR y "${year} - 1")
        endif()
        math(EXPR weekday "(${y} + ${y} / 4 - ${y} / 100 + ${y} / 400 + ${offset} + ${day}) % 7")
        list(GET weekdays ${weekday} weekday)
        list(GET months ${month} month)
        if(signature)
            string(APPEND debian "${signature}\n")
        endif()
        string(APPEND debian "${PROJECT_NAME} (${version}) unstable; urgency=medium\n\n")
        set(signature "\n -- ${PICWND_PACKAGE_MAINTAINER}  ${weekday}, ${day} ${month} ${year}")
        string(APPEND signature " 00:00:00 +0000\n")
    elseif(signature AND line MATCHES "^- (.+)")
        string(APPEND debian "  * ${CMAKE_MATCH_1}\n")
    elseif(signature AND line MATCHES "^  (.+)")
        string(APPEND debian "    ${CMAKE_MATCH_1}\n")
    endif()
endforeach()
string(APPEND debian "${signature}")
file(GENERATE OUTPUT ${PROJECT_BINARY_DIR}/debian/changelog CONTENT "${debian}")

if(NOT newest STREQUAL PROJECT_VERSION)
    message(FATAL_ERROR "CHANGELOG.md: the newest release is '${newest}', the project's version "
        "${PROJECT_VERSION}")
endif()
set(listed "")
file(STRINGS ${metainfo} lines REGEX "<release ")
foreach(line IN LISTS lines)
    string(REGEX MATCH "version=\"([^\"]*)\"" _ "${line}")
    set(version ${CMAKE_MATCH_1})
    string(REGEX MATCH "date=\"([^\"]*)\"" _ "${line}")
    list(APPEND listed "${version} ${CMAKE_MATCH_1}")
endforeach()
if(NOT listed STREQUAL releases)
    message(FATAL_ERROR "The releases of ${metainfo} (${listed}) are not those of CHANGELOG.md "
        "(${releases})")
endif()

if(UNIX AND NOT APPLE)
    install(FILES ${PROJECT_BINARY_DIR}/debian/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR})
    picwnd_install_gzipped(${PROJECT_BINARY_DIR}/debian/changelog ${CMAKE_INSTALL_DOCDIR})
endif()
