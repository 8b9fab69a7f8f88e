# Precompiled headers: the third-party headers that most translation units
# include (the standard library, Qt Widgets, GoogleTest, nlohmann/json) cost
# more to parse than the code itself, so each target parses them once.
# Targets are found by walking the build tree, and what they precompile
# follows from what they link, so a new library or test gets its headers
# without a line of its own.

option(VISTREL_PRECOMPILE "Precompile the heavy third-party headers" ON)

set(VISTREL_PCH_STD
    <algorithm> <chrono> <cstdint> <functional> <map> <memory> <mutex> <optional>
    <span> <string> <string_view> <thread> <vector>)
set(VISTREL_PCH_QT
    <QApplication> <QCheckBox> <QComboBox> <QDialog> <QDialogButtonBox> <QHBoxLayout>
    <QHeaderView> <QLabel> <QLineEdit> <QObject> <QPushButton> <QString> <QVBoxLayout>)
set(VISTREL_PCH_QT_TEST <QSignalSpy> <QTest>)
set(VISTREL_PCH_GTEST <gtest/gtest.h> <gmock/gmock.h>)
set(VISTREL_PCH_JSON <nlohmann/json.hpp>)

function(vistrel_targets_below dir out)
    get_property(found DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
    get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
    foreach(sub IN LISTS subdirs)
        vistrel_targets_below(${sub} below)
        list(APPEND found ${below})
    endforeach()
    set(${out} ${found} PARENT_SCOPE)
endfunction()

# Every library a target links, through the project's own libraries.
function(vistrel_linked_closure target out)
    set(seen "")
    set(queue ${target})
    while(queue)
        list(POP_FRONT queue current)
        if(current IN_LIST seen OR NOT TARGET ${current})
            list(APPEND seen ${current})
            continue()
        endif()
        list(APPEND seen ${current})
        set(links "")
        # A dependency passes on only what it links publicly.
        if(current STREQUAL target)
            get_target_property(direct ${current} LINK_LIBRARIES)
            if(direct)
                list(APPEND links ${direct})
            endif()
        endif()
        get_target_property(public ${current} INTERFACE_LINK_LIBRARIES)
        if(public)
            list(APPEND links ${public})
        endif()
        foreach(lib IN LISTS links)
            # Generator expressions such as $<LINK_ONLY:...> carry no headers worth it.
            if(NOT lib MATCHES "^\\$<" AND NOT lib IN_LIST seen)
                list(APPEND queue ${lib})
            endif()
        endforeach()
    endwhile()
    set(${out} ${seen} PARENT_SCOPE)
endfunction()

function(vistrel_precompile_all)
    if(NOT VISTREL_PRECOMPILE)
        return()
    endif()
    vistrel_targets_below(${PROJECT_SOURCE_DIR} targets)
    foreach(target IN LISTS targets)
        get_target_property(type ${target} TYPE)
        if(NOT type MATCHES "^(EXECUTABLE|STATIC_LIBRARY|OBJECT_LIBRARY)$")
            continue()
        endif()
        get_target_property(sources ${target} SOURCES)
        list(FILTER sources INCLUDE REGEX "\\.cpp$")
        list(LENGTH sources count)
        # One source gains nothing from a header compiled for it alone.
        if(count LESS 2)
            continue()
        endif()
        get_target_property(direct ${target} LINK_LIBRARIES)
        vistrel_linked_closure(${target} closure)
        set(headers "")
        if("Qt6::Widgets" IN_LIST closure)
            list(APPEND headers ${VISTREL_PCH_QT})
            if("Qt6::Test" IN_LIST closure)
                list(APPEND headers ${VISTREL_PCH_QT_TEST})
            endif()
        endif()
        if(direct MATCHES "GTest::")
            list(APPEND headers ${VISTREL_PCH_GTEST})
        endif()
        if("nlohmann_json::nlohmann_json" IN_LIST closure)
            list(APPEND headers ${VISTREL_PCH_JSON})
        endif()
        # The standard headers alone are cheap enough to parse per file.
        if(headers)
            target_precompile_headers(${target} PRIVATE ${VISTREL_PCH_STD} ${headers})
        endif()
    endforeach()
endfunction()
