# How the tree compiles in less time (docs/testing.md): unity builds, precompiled headers shared
# by every target of a kind, and the faster linker. Each can be turned off on its own.

# Several sources of a target compiled as one file: the headers are parsed, and the templates that
# every file instantiates are compiled, once per batch instead of once per file. A source whose
# file-local names clash with another's is kept apart with SKIP_UNITY_BUILD_INCLUSION.
option(VIREO_UNITY "Compile each target's sources in batches (unity build)" ON)
set(CMAKE_UNITY_BUILD ${VIREO_UNITY})

# Off, every source is compiled on its own with no header forced into it, so an include that a
# file forgot shows up (the fuzz preset builds that way).
option(VIREO_PCH "Precompiled headers shared by the targets of a kind" ON)

# The system and third-party headers in each kind's precompiled header; never one of ours, so a
# missing include of the project's own headers is reported with the PCH too.
set(VIREO_PCH_STD_HEADERS
    <algorithm> <array> <atomic> <chrono> <cstddef> <cstdint> <filesystem> <functional> <memory>
    <mutex> <optional> <stdexcept> <string> <string_view> <system_error> <utility> <vector>)
# kind: core     the libraries without widgets
#       widgets  the windows, the programs' mains
#       test     the GoogleTest programs and their support libraries
set(VIREO_PCH_HEADERS_core ${VIREO_PCH_STD_HEADERS})
set(VIREO_PCH_LIBS_core)
set(VIREO_PCH_HEADERS_widgets ${VIREO_PCH_STD_HEADERS} <QString> <QApplication> <QDialog> <QLabel>
    <QLineEdit> <QPushButton> <QWidget>)
set(VIREO_PCH_LIBS_widgets Qt6::Widgets)
set(VIREO_PCH_HEADERS_test ${VIREO_PCH_STD_HEADERS} <fstream> <thread> <gtest/gtest.h>
    <asio/io_context.hpp> <asio/ip/tcp.hpp> <QString>)
set(VIREO_PCH_LIBS_test GTest::gtest asio Qt6::Core)

# vireo_pch(<target> <kind>)
# Gives <target> the precompiled header of <kind>, compiled once for the whole build by a holder
# target, vireo_pch_<kind>, that has the same flags as its users. The target links the libraries
# whose headers the PCH holds, so that its flags match the holder's (Qt makes every user
# position-independent) and the headers are found when the PCH is off.
function(vireo_pch target kind)
  if(NOT DEFINED VIREO_PCH_HEADERS_${kind})
    message(FATAL_ERROR "vireo_pch: no kind ${kind}")
  endif()
  target_link_libraries(${target} PRIVATE ${VIREO_PCH_LIBS_${kind}})
  if(NOT VIREO_PCH)
    return()
  endif()
  set(holder vireo_pch_${kind})
  if(NOT TARGET ${holder})
    # A static library compiles its sources as position-independent code like the executables
    # that link Qt; the holder's one source is the PCH's own.
    add_library(${holder} STATIC ${PROJECT_SOURCE_DIR}/cmake/PchHolder.cpp)
    set_target_properties(${holder} PROPERTIES UNITY_BUILD OFF)
    # The warning set too: -Wpedantic changes what the compiler predefines.
    target_link_libraries(${holder} PRIVATE ${VIREO_PCH_LIBS_${kind}} vireo_warnings)
    target_precompile_headers(${holder} PRIVATE ${VIREO_PCH_HEADERS_${kind}})
  endif()
  target_precompile_headers(${target} REUSE_FROM ${holder})
endfunction()

# The faster linker where the toolchain has one: lld beside clang, mold beside GCC (12 knows it).
# Either links the same programs as the default one; VIREO_LINKER=default keeps the default.
set(VIREO_LINKER "auto" CACHE STRING "The linker: auto, default, lld, mold, gold")
set(vireo_linker ${VIREO_LINKER})
if(vireo_linker STREQUAL "auto")
  set(vireo_linker default)
  if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    find_program(VIREO_LLD ld.lld)
    if(VIREO_LLD)
      set(vireo_linker lld)
    endif()
  elseif(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_GREATER_EQUAL 12.1)
    find_program(VIREO_MOLD mold)
    if(VIREO_MOLD)
      set(vireo_linker mold)
    endif()
  endif()
endif()
if(NOT vireo_linker STREQUAL "default")
  add_link_options(-fuse-ld=${vireo_linker})
endif()
message(STATUS "Vireo: unity build ${VIREO_UNITY}, precompiled headers ${VIREO_PCH}, linker ${vireo_linker}")
