# SPDX-License-Identifier: MIT
# picwnd_install_gzipped(FILE DESTINATION): installs FILE compressed, as FILE's name with .gz, the
# way Debian and most distributions install manual pages and changelogs. Without gzip, FILE is
# installed as it is.
find_program(PICWND_GZIP gzip)

function(picwnd_install_gzipped file destination)
    if(NOT PICWND_GZIP)
        install(FILES ${file} DESTINATION ${destination})
        return()
    endif()
    get_filename_component(name ${file} NAME)
    set(copy ${CMAKE_CURRENT_BINARY_DIR}/gzipped/${name})
    # -n leaves the name and time out of the archive, so the same file gives the same bytes.
    add_custom_command(
        OUTPUT ${copy}.gz
        COMMAND ${CMAKE_COMMAND} -E copy ${file} ${copy}
        COMMAND ${PICWND_GZIP} -9nf ${copy}
        DEPENDS ${file}
        COMMENT "Compressing ${name}"
        VERBATIM)
    add_custom_target(picwnd_gzip_${name} ALL DEPENDS ${copy}.gz)
    install(FILES ${copy}.gz DESTINATION ${destination})
endfunction()
