# What `cmake --install` puts where. The programs look for their data in
# ../share/vistrel beside bin/, so these paths are fixed, not configurable.
# The simulator is a test tool: only `--component simulator` installs it.

find_package(Python3 REQUIRED COMPONENTS Interpreter)
find_program(RSVG_CONVERT rsvg-convert REQUIRED)
find_program(GZIP gzip REQUIRED)

set(docs ${PROJECT_BINARY_DIR}/docs)
set(help_docs ${PROJECT_SOURCE_DIR}/cmake/help_docs.py)
# In a sanitizer build, memory still held at exit must not stop the pages.
set(run_help ${CMAKE_COMMAND} -E env ASAN_OPTIONS=detect_leaks=0 ${Python3_EXECUTABLE} ${help_docs})

# Manual pages and completion come from the built programs' --help, so they
# change with it.
add_custom_command(
    OUTPUT ${docs}/vistrel.1.gz
    COMMAND ${CMAKE_COMMAND} -E make_directory ${docs}
    COMMAND ${run_help} man-gui ${docs}/vistrel.1 $<TARGET_FILE:vistrel> ${PROJECT_VERSION}
            "find network cameras on the local networks and change their settings"
    COMMAND ${GZIP} -9nf ${docs}/vistrel.1
    DEPENDS vistrel ${help_docs}
    COMMENT "Manual page of vistrel from its --help"
    VERBATIM)
add_custom_command(
    OUTPUT ${docs}/vistrel-cli.1.gz ${docs}/vistrel-cli.bash
    COMMAND ${CMAKE_COMMAND} -E make_directory ${docs}
    COMMAND ${run_help} man-cli ${docs}/vistrel-cli.1 $<TARGET_FILE:vistrel-cli> ${PROJECT_VERSION}
            "find network cameras and change their settings from the command line"
    COMMAND ${GZIP} -9nf ${docs}/vistrel-cli.1
    COMMAND ${run_help} completion ${docs}/vistrel-cli.bash $<TARGET_FILE:vistrel-cli>
    DEPENDS vistrel-cli ${help_docs}
    COMMENT "Manual page and bash completion of vistrel-cli from its --help"
    VERBATIM)

# The Markdown reference lives in the sources (docs/command-line.md), so it is
# refreshed on demand; the test Docs.command_line says when it is due.
add_custom_target(command_line_doc
    COMMAND ${run_help} markdown ${PROJECT_SOURCE_DIR}/docs/command-line.md
            $<TARGET_FILE:vistrel-cli> $<TARGET_FILE:vistrel>
    DEPENDS ${help_docs}
    COMMENT "docs/command-line.md from the programs' --help"
    VERBATIM)
add_dependencies(command_line_doc vistrel vistrel-cli)

set(icon_svg ${PROJECT_SOURCE_DIR}/data/icons/vistrel.svg)
set(icon_outputs)
foreach(size 48 128)
    set(png ${docs}/icons/${size}x${size}/vistrel.png)
    add_custom_command(
        OUTPUT ${png}
        COMMAND ${CMAKE_COMMAND} -E make_directory ${docs}/icons/${size}x${size}
        COMMAND ${RSVG_CONVERT} -w ${size} -h ${size} -o ${png} ${icon_svg}
        DEPENDS ${icon_svg}
        COMMENT "Icon ${size}x${size}"
        VERBATIM)
    list(APPEND icon_outputs ${png})
    install(FILES ${png} DESTINATION share/icons/hicolor/${size}x${size}/apps)
endforeach()

add_custom_target(vistrel_install_files ALL
    DEPENDS ${docs}/vistrel.1.gz ${docs}/vistrel-cli.1.gz ${docs}/vistrel-cli.bash ${icon_outputs})

install(TARGETS vistrel vistrel-cli RUNTIME DESTINATION bin)
if(TARGET vistrel-camsim)
    install(TARGETS vistrel-camsim RUNTIME DESTINATION bin COMPONENT simulator EXCLUDE_FROM_ALL)
endif()
install(DIRECTORY ${PROJECT_SOURCE_DIR}/data/Langs ${PROJECT_SOURCE_DIR}/data/Images
        DESTINATION share/vistrel)
install(FILES ${PROJECT_SOURCE_DIR}/data/vistrel.desktop DESTINATION share/applications)
install(FILES ${icon_svg} DESTINATION share/icons/hicolor/scalable/apps)
install(FILES ${docs}/vistrel.1.gz ${docs}/vistrel-cli.1.gz DESTINATION share/man/man1)
install(FILES ${docs}/vistrel-cli.bash DESTINATION share/bash-completion/completions
        RENAME vistrel-cli)
# Lets every group open ICMP datagram sockets, which the address check uses
# (see packaging/postinst).
install(FILES ${PROJECT_SOURCE_DIR}/packaging/60-vistrel-ping.conf DESTINATION lib/sysctl.d)
