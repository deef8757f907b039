# What `cmake --install` puts in place: the two programs, the public codec
# library (libkivo.so.2 and libkivo.a, kivo.dll with its import library on
# Windows) with its one header kivo/kivo.h, a CMake package (Kivo::kivo) and
# a pkg-config file (kivo), a desktop entry and a MIME type for .kiv files,
# and the man pages. The internal libraries and headers are not installed.
# `cpack -G DEB` in the build folder makes a Debian package of the same.
# Everything the install step copies, so one build of this target (the demo
# builds it) leaves a tree that `cmake --install` can install.
add_custom_target(kivo_installed_set DEPENDS kivo kivoplay kivo_shared kivo_static)
install(TARGETS kivo kivoplay RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(TARGETS kivo_shared kivo_static EXPORT KivoTargets RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR})
install(FILES ${PROJECT_SOURCE_DIR}/include/kivo/kivo.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/kivo)
install(EXPORT KivoTargets NAMESPACE Kivo:: DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/Kivo)
include(CMakePackageConfigHelpers)
configure_file(${CMAKE_CURRENT_LIST_DIR}/KivoConfig.cmake.in ${PROJECT_BINARY_DIR}/KivoConfig.cmake @ONLY)
write_basic_package_version_file(${PROJECT_BINARY_DIR}/KivoConfigVersion.cmake VERSION ${KIVO_API_VERSION}
                                 COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/KivoConfig.cmake ${PROJECT_BINARY_DIR}/KivoConfigVersion.cmake
        DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/Kivo)
configure_file(${CMAKE_CURRENT_LIST_DIR}/kivo.pc.in ${PROJECT_BINARY_DIR}/kivo.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/kivo.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
install(FILES ${CMAKE_CURRENT_LIST_DIR}/kivoplay.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${CMAKE_CURRENT_LIST_DIR}/kivo-mime.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/mime/packages
        RENAME kivo.xml)
install(FILES ${CMAKE_CURRENT_LIST_DIR}/kivo.1 ${CMAKE_CURRENT_LIST_DIR}/kivoplay.1
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

set(CPACK_PACKAGE_NAME kivo)
set(CPACK_PACKAGE_VENDOR "The Kivo project")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Player, codec library and tools for the Kivo video format")
set(CPACK_PACKAGE_CONTACT "Kivo developers <kivo@kivo.example>")
set(CPACK_DEBIAN_PACKAGE_SECTION video)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libsdl2-2.0-0, libsdl2-ttf-2.0-0, libpng16-16, fonts-dejavu-core")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_GENERATOR DEB)
include(CPack)
