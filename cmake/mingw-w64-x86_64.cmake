# Cross-compiles for 64-bit Windows with Debian's mingw-w64 (the POSIX thread model, so that
# std::thread and std::mutex work). The libraries come from ORVELLA_WINDOWS_PREFIX, which
# scripts/windows-deps.sh fills from Debian's source packages; tests run under Wine.
#
# Without Qt, programs are linked statically: an .exe needs no DLL beside it. With
# ORVELLA_WINDOWS_QT (the Qt prefix that scripts/windows-qt.sh installs) the build also makes the
# window; Qt's DLLs use the compiler's runtime DLLs, so the programs that load Qt link the same
# runtime DLLs (one C++ runtime in the process). orvella-cli.exe stays static in both builds.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)
set(CMAKE_AR x86_64-w64-mingw32-gcc-ar-posix CACHE FILEPATH "")
set(CMAKE_RANLIB x86_64-w64-mingw32-gcc-ranlib-posix CACHE FILEPATH "")

if(NOT ORVELLA_WINDOWS_PREFIX)
  set(ORVELLA_WINDOWS_PREFIX "$ENV{ORVELLA_WINDOWS_PREFIX}")
endif()
if(NOT ORVELLA_WINDOWS_QT)
  set(ORVELLA_WINDOWS_QT "$ENV{ORVELLA_WINDOWS_QT}")
endif()
# The prefixes reach try_compile projects too, which see only the variables named here.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES ORVELLA_WINDOWS_PREFIX ORVELLA_WINDOWS_QT)

set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32 ${ORVELLA_WINDOWS_PREFIX} ${ORVELLA_WINDOWS_QT})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
if(ORVELLA_WINDOWS_QT)
  # Qt's build tools (moc, uic, rcc) are the build machine's own, of the same Qt version.
  set(QT_HOST_PATH /usr CACHE PATH "")
  set(QT_HOST_PATH_CMAKE_DIR /usr/lib/x86_64-linux-gnu/cmake CACHE PATH "")
else()
  set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
endif()

# pkg-config looks only into the prefix (never at the build machine's own libraries).
if(ORVELLA_WINDOWS_PREFIX)
  set(ENV{PKG_CONFIG_LIBDIR} "${ORVELLA_WINDOWS_PREFIX}/lib/pkgconfig")
  set(ENV{PKG_CONFIG_SYSROOT_DIR} "")
endif()

# Test programs run under Wine (tests and the discovery of their cases).
find_program(ORVELLA_WINE wine)
if(ORVELLA_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${ORVELLA_WINE})
endif()
