# Included after project() in a cross build. Qt's package files define the
# tool targets only where they are not defined yet, so defining them first
# with the host's programs keeps the sysroot's ARM programs out of the build.
set(_velmora_host_qt_bin /usr/lib/qt5/bin /usr/lib/x86_64-linux-gnu/qt5/bin)
foreach(_velmora_tool moc rcc uic lrelease lupdate lconvert qdbuscpp2xml qdbusxml2cpp)
    find_program(VELMORA_HOST_QT_${_velmora_tool} ${_velmora_tool}
        PATHS ${_velmora_host_qt_bin} NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
    if(VELMORA_HOST_QT_${_velmora_tool} AND NOT TARGET Qt5::${_velmora_tool})
        add_executable(Qt5::${_velmora_tool} IMPORTED)
        set_target_properties(Qt5::${_velmora_tool} PROPERTIES
            IMPORTED_LOCATION "${VELMORA_HOST_QT_${_velmora_tool}}")
    elseif(_velmora_tool MATCHES "^(moc|rcc|lrelease)$" AND NOT VELMORA_HOST_QT_${_velmora_tool})
        message(FATAL_ERROR "The host's Qt ${_velmora_tool} is missing (in ${_velmora_host_qt_bin})")
    endif()
endforeach()
