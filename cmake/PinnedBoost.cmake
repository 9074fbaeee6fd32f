# Boost 1.81, the version the Linux builds take from Debian, from its release:
# only its headers are unpacked (Asio and the rest are header-only), and
# Boost.URL is compiled into the core from them (boost/url/src.hpp, which later
# releases no longer have), so no Boost library is linked. Homebrew's Boost is
# newer and built for one architecture only. Defines the target Boost::headers.
set(TAVRO_BOOST_ARCHIVE_URL "https://archives.boost.io/release/1.81.0/source/boost_1_81_0.tar.bz2"
    CACHE STRING "Where the Boost 1.81 release archive is fetched from (a file:// address works too)")
set(TAVRO_BOOST_ARCHIVE_SHA256 71feeed900fbccca04a3b4f2f84a7c217186f28a940ed8b7ed4725986baf99fa
    CACHE STRING "The SHA-256 of that archive")

set(boost_archive ${TAVRO_DOWNLOADS}/boost_1_81_0.tar.bz2)
set(boost_root ${CMAKE_BINARY_DIR}/boost-1.81)
if(NOT EXISTS ${boost_root}/boost_1_81_0/boost/version.hpp)
  # Skipped when the archive is already there with this hash.
  file(DOWNLOAD ${TAVRO_BOOST_ARCHIVE_URL} ${boost_archive}
       EXPECTED_HASH SHA256=${TAVRO_BOOST_ARCHIVE_SHA256} STATUS boost_download)
  list(GET boost_download 0 boost_download_code)
  if(NOT boost_download_code EQUAL 0)
    list(GET boost_download 1 boost_download_text)
    message(FATAL_ERROR "Could not fetch ${TAVRO_BOOST_ARCHIVE_URL}: ${boost_download_text}")
  endif()
  message(STATUS "Unpacking the headers of Boost 1.81 into ${boost_root}")
  file(REMOVE_RECURSE ${boost_root})
  file(ARCHIVE_EXTRACT INPUT ${boost_archive} DESTINATION ${boost_root} PATTERNS boost_1_81_0/boost)
  if(NOT EXISTS ${boost_root}/boost_1_81_0/boost/version.hpp)
    message(FATAL_ERROR "${boost_archive} holds no boost_1_81_0/boost/version.hpp")
  endif()
endif()

add_library(tavro_boost_headers INTERFACE)
target_include_directories(tavro_boost_headers SYSTEM INTERFACE ${boost_root}/boost_1_81_0)
add_library(Boost::headers ALIAS tavro_boost_headers)
