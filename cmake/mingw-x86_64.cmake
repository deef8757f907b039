# 64-bit Windows: the same sources for machines whose kernel cannot run
# 32-bit code (there the tests run on this build under 64-bit Wine).
set(CMAKE_SYSTEM_PROCESSOR AMD64)
set(KIVO_MINGW_TRIPLE x86_64-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-common.cmake)
