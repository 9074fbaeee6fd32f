# PCRE2 from its release, built as a static library for the build's own
# architectures and oldest macOS, so the helper carries its own copy. Defines
# the imported target tavro_pcre2.
include(ExternalProject)

set(TAVRO_PCRE2_URL "https://github.com/PCRE2Project/pcre2/releases/download/pcre2-10.42/pcre2-10.42.tar.gz"
    CACHE STRING "Where the PCRE2 release archive is fetched from (a file:// address works too)")
# The release's own archive, as Debian 12 also ships it (pcre2_10.42.orig.tar.gz).
set(TAVRO_PCRE2_SHA256 c33b418e3b936ee3153de2c61cc638e7e4fe3156022a5c77d0711bcbb9d64f1f)

set(pcre2_prefix ${CMAKE_BINARY_DIR}/pcre2)
set(pcre2_library ${pcre2_prefix}/install/lib/${CMAKE_STATIC_LIBRARY_PREFIX}pcre2-8${CMAKE_STATIC_LIBRARY_SUFFIX})
# CMAKE_CACHE_ARGS, not CMAKE_ARGS: it carries lists such as "arm64;x86_64" whole.
# The release asks for an old CMake; CMake 4 builds it only when told which
# policies to assume (older versions ignore the setting).
ExternalProject_Add(pcre2_release
  URL ${TAVRO_PCRE2_URL}
  URL_HASH SHA256=${TAVRO_PCRE2_SHA256}
  DOWNLOAD_EXTRACT_TIMESTAMP ON
  PREFIX ${pcre2_prefix}
  DOWNLOAD_DIR ${TAVRO_DOWNLOADS}
  CMAKE_CACHE_ARGS
    -DCMAKE_INSTALL_PREFIX:PATH=${pcre2_prefix}/install
    -DCMAKE_INSTALL_LIBDIR:PATH=lib
    -DCMAKE_BUILD_TYPE:STRING=Release
    -DCMAKE_OSX_ARCHITECTURES:STRING=${CMAKE_OSX_ARCHITECTURES}
    -DCMAKE_OSX_DEPLOYMENT_TARGET:STRING=${CMAKE_OSX_DEPLOYMENT_TARGET}
    -DCMAKE_OSX_SYSROOT:STRING=${CMAKE_OSX_SYSROOT}
    -DCMAKE_POSITION_INDEPENDENT_CODE:BOOL=ON
    -DCMAKE_POLICY_VERSION_MINIMUM:STRING=3.5
    -DBUILD_SHARED_LIBS:BOOL=OFF
    -DBUILD_STATIC_LIBS:BOOL=ON
    -DPCRE2_BUILD_PCRE2_8:BOOL=ON
    -DPCRE2_SUPPORT_UNICODE:BOOL=ON
    -DPCRE2_SUPPORT_JIT:BOOL=OFF  # unused, and a signed helper would need an entitlement for it
    -DPCRE2_BUILD_PCRE2GREP:BOOL=OFF
    -DPCRE2_BUILD_TESTS:BOOL=OFF
    -DPCRE2_SHOW_REPORT:BOOL=OFF
  BUILD_BYPRODUCTS ${pcre2_library})

# The folder must exist when the build is configured, before the headers are there.
file(MAKE_DIRECTORY ${pcre2_prefix}/install/include)
add_library(tavro_pcre2 STATIC IMPORTED GLOBAL)
set_target_properties(tavro_pcre2 PROPERTIES
  IMPORTED_LOCATION ${pcre2_library}
  INTERFACE_INCLUDE_DIRECTORIES ${pcre2_prefix}/install/include
  INTERFACE_COMPILE_DEFINITIONS PCRE2_STATIC)
add_dependencies(tavro_pcre2 pcre2_release)
