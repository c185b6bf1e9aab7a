# crawler_check_start_url(VALUE): stops the configure with an error that
# names VALUE unless it is an absolute http:// or https:// address with a
# host. The value is built into the program and its manual page, so a bad
# one is refused here instead of at the first fetch of every run.
#
# Also runs as a script, for the test of the rule itself:
#   cmake -DURL=VALUE -P cmake/start_url.cmake
function(crawler_check_start_url value)
  set(why "")
  string(TOLOWER "${value}" lower)
  if(NOT lower MATCHES "^https?://")
    set(why "it does not begin with http:// or https://")
  elseif(value MATCHES "[ \t\r\n\"\\\\]")
    # It becomes a C string literal and a line of the manual page.
    set(why "it holds a space, a line break, a quotation mark or a backslash")
  else()
    string(REGEX REPLACE "^[^:]*://" "" rest "${value}")
    string(REGEX REPLACE "[/?#].*$" "" authority "${rest}")
    string(REGEX REPLACE "^.*@" "" hostport "${authority}")
    if(hostport MATCHES "^\\[[^]]*\\](:.*)?$")
      string(REGEX REPLACE "^\\[([^]]*)\\].*$" "\\1" host "${hostport}")
      string(REGEX MATCH "\\](:.*)$" port "${hostport}")
      string(REGEX REPLACE "^\\]" "" port "${port}")
    else()
      string(REGEX REPLACE ":.*$" "" host "${hostport}")
      string(REGEX MATCH ":.*$" port "${hostport}")
    endif()
    if(host STREQUAL "")
      set(why "it has no host")
    elseif(NOT port STREQUAL "" AND NOT port MATCHES "^:[0-9]*$")
      string(REGEX REPLACE "^:" "" port "${port}")
      set(why "its port \"${port}\" is not a number")
    endif()
  endif()
  if(why)
    message(FATAL_ERROR "CRAWLER_START_URL \"${value}\" is not an absolute http:// or "
                        "https:// address with a host (${why}); for example "
                        "-DCRAWLER_START_URL=https://example.org/")
  endif()
endfunction()

if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
  crawler_check_start_url("${URL}")
endif()
