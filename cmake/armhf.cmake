# Cross build for the controller board: ARMv7, hard float, Debian 12 userland.
# The sysroot is a Debian armhf tree unpacked by scripts/board.sh; nothing
# of it is installed on the build machine.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR arm)
set(CMAKE_C_COMPILER arm-linux-gnueabihf-gcc)
set(CMAKE_CXX_COMPILER arm-linux-gnueabihf-g++)
set(CMAKE_LIBRARY_ARCHITECTURE arm-linux-gnueabihf)
# GCC notes that it passes some arguments unlike GCC before 7.1; everything
# on the board, Debian 12's libraries included, comes from a newer compiler.
set(CMAKE_CXX_FLAGS_INIT "-Wno-psabi")

set(VELMORA_ARMHF_SYSROOT "${CMAKE_CURRENT_LIST_DIR}/../build/armhf/sysroot" CACHE PATH
    "Unpacked armhf tree the board build compiles and links against")
# Runs the test programs when CTest starts them; child processes they start
# are left to the binfmt_misc registration scripts/board.sh makes.
set(VELMORA_ARMHF_EMULATOR "" CACHE FILEPATH "User-mode emulator for ARM binaries")
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES VELMORA_ARMHF_SYSROOT VELMORA_ARMHF_EMULATOR)

get_filename_component(CMAKE_SYSROOT "${VELMORA_ARMHF_SYSROOT}" ABSOLUTE)
set(CMAKE_FIND_ROOT_PATH "${CMAKE_SYSROOT}")
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
if(VELMORA_ARMHF_EMULATOR)
    set(CMAKE_CROSSCOMPILING_EMULATOR "${VELMORA_ARMHF_EMULATOR}")
endif()

# The sysroot's Qt names its own code generators, ARM programs; the host's
# tools of the same Qt version take their place.
set(CMAKE_PROJECT_INCLUDE "${CMAKE_CURRENT_LIST_DIR}/HostQtTools.cmake")
