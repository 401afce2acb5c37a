# Run by CPack on the staged package before it is built: Debian keeps games
# in /usr/games, so the client moves there from /usr/bin (which is then empty
# and goes too). Its data stays in /usr/share/quillmere, which the client
# finds as ../share/quillmere beside its binary.
set(usr "${CPACK_TEMPORARY_DIRECTORY}${CPACK_PACKAGING_INSTALL_PREFIX}")
if(NOT EXISTS "${usr}/bin/quillmere")
  message(FATAL_ERROR "the staged package has no ${usr}/bin/quillmere")
endif()
file(MAKE_DIRECTORY "${usr}/games")
file(RENAME "${usr}/bin/quillmere" "${usr}/games/quillmere")
file(GLOB left "${usr}/bin/*")
if(left)
  message(FATAL_ERROR "/usr/bin holds more than the client: ${left}")
endif()
file(REMOVE_RECURSE "${usr}/bin")
