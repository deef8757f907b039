# Third-party code for the Windows cross build. Debian ships none of it built
# for mingw except zlib, so: CLI11 is header-only and its host copy serves
# (copied alone, so the host's C headers never shadow the cross compiler's);
# libpng is compiled from Debian's source package (fetched by
# scripts/windows), the same version as the Linux build, so both write the same
# bytes; GoogleTest is compiled from Debian's source package in /usr/src.

if(NOT EXISTS ${PROJECT_BINARY_DIR}/deps/include/CLI/CLI.hpp)
  file(COPY /usr/include/CLI DESTINATION ${PROJECT_BINARY_DIR}/deps/include)
endif()
add_library(kivo_cli11 INTERFACE)
target_include_directories(kivo_cli11 SYSTEM INTERFACE ${PROJECT_BINARY_DIR}/deps/include)
add_library(CLI11::CLI11 ALIAS kivo_cli11)

set(KIVO_LIBPNG_SOURCE "" CACHE PATH "Unpacked libpng source for the Windows build")
if(KIVO_LIBPNG_SOURCE)
  enable_language(C)
  set(ZLIB_USE_STATIC_LIBS ON)
  find_package(ZLIB REQUIRED)
  configure_file(${KIVO_LIBPNG_SOURCE}/scripts/pnglibconf.h.prebuilt
                 ${PROJECT_BINARY_DIR}/deps/png/pnglibconf.h COPYONLY)
  set(png_sources png pngerror pngget pngmem pngpread pngread pngrio pngrtran pngrutil
                  pngset pngtrans pngwio pngwrite pngwtran pngwutil)
  list(TRANSFORM png_sources PREPEND ${KIVO_LIBPNG_SOURCE}/)
  list(TRANSFORM png_sources APPEND .c)
  add_library(kivo_png STATIC ${png_sources})
  target_include_directories(kivo_png SYSTEM PUBLIC ${KIVO_LIBPNG_SOURCE} ${PROJECT_BINARY_DIR}/deps/png)
  # Only the portable C filters: the processor-specific ones speed up reading,
  # which the tools never do.
  target_compile_definitions(kivo_png PRIVATE PNG_INTEL_SSE_OPT=0 PNG_ARM_NEON_OPT=0
                             PNG_MIPS_MSA_OPT=0 PNG_POWERPC_VSX_OPT=0)
  target_compile_options(kivo_png PRIVATE -w)
  target_link_libraries(kivo_png PUBLIC ZLIB::ZLIB)
  add_library(PNG::PNG ALIAS kivo_png)
endif()

if(KIVO_TESTS)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
  add_subdirectory(/usr/src/googletest ${PROJECT_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
endif()
