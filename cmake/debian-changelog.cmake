# Writes CHANGELOG.md as a Debian changelog (Debian Policy 4.4), the one a native Debian package
# ships as /usr/share/doc/<package>/changelog.gz: an entry for each `## VERSION (YYYY-MM-DD)`
# heading, its list items as the entry's `*` items, signed by the package's maintainer.
# Fails where the latest release is not VERSION, or where a line is not one it can carry over.
#
# cmake -DCHANGELOG=CHANGELOG.md -DPACKAGE=name -DVERSION=1.2.3 -DMAINTAINER="Name <address>"
#       -DOUTPUT=changelog -P debian-changelog.cmake

# RFC 5322 date of YYYY-MM-DD, `minutes` past midnight UTC, with its day of the week (Sakamoto's
# method).
function(rfc5322_date iso_date minutes result)
  if(NOT iso_date MATCHES "^([0-9][0-9][0-9][0-9])-([0-9][0-9])-([0-9][0-9])$")
    message(FATAL_ERROR "${CHANGELOG}: not a date YYYY-MM-DD: ${iso_date}")
  endif()
  math(EXPR year "${CMAKE_MATCH_1}")
  math(EXPR month "${CMAKE_MATCH_2}")  # math() reads 08 and 09 as decimal numbers
  math(EXPR day "${CMAKE_MATCH_3}")
  set(day_digits ${CMAKE_MATCH_3})
  set(offsets 0 3 2 5 0 3 5 1 4 6 2 4)
  math(EXPR index "${month} - 1")
  list(GET offsets ${index} offset)
  set(y ${year})
  if(month LESS 3)
    math(EXPR y "${y} - 1")
  endif()
  math(EXPR weekday "(${y} + ${y} / 4 - ${y} / 100 + ${y} / 400 + ${offset} + ${day}) % 7")
  set(weekdays Sun Mon Tue Wed Thu Fri Sat)
  set(months Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec)
  list(GET weekdays ${weekday} weekday_name)
  list(GET months ${index} month_name)
  math(EXPR hour "${minutes} / 60")
  math(EXPR minute "${minutes} % 60")
  if(hour LESS 10)
    set(hour 0${hour})
  endif()
  if(minute LESS 10)
    set(minute 0${minute})
  endif()
  set(${result} "${weekday_name}, ${day_digits} ${month_name} ${year} ${hour}:${minute}:00 +0000" PARENT_SCOPE)
endfunction()

# The Debian changelog's trailer needs <address>; the maintainer without one gets an empty one.
if(MAINTAINER MATCHES "<.*>$")
  set(signature "${MAINTAINER}")
else()
  set(signature "${MAINTAINER} <>")
endif()

# Line by line, not as a CMake list, which would take the text's ; [ and ] for its own.
file(READ ${CHANGELOG} rest)
# Each release's date, the latest first. Releases of one day are that many minutes apart, each later
# than the one before it, as a Debian changelog's entries must be.
string(REGEX MATCHALL "\n## [^ ]+ \\([0-9-]+\\)\n" headings "\n${rest}")
set(release_dates "")
foreach(heading IN LISTS headings)
  string(REGEX REPLACE "^\n## [^ ]+ \\(([0-9-]+)\\)\n$" "\\1" heading_date "${heading}")
  list(APPEND release_dates ${heading_date})
endforeach()
set(text "")
set(date "")   # of the entry being written, for its trailer
set(latest "")
while(NOT rest STREQUAL "")
  string(FIND "${rest}" "\n" end)
  if(end EQUAL -1)
    string(LENGTH "${rest}" end)
  endif()
  string(SUBSTRING "${rest}" 0 ${end} line)
  math(EXPR next "${end} + 1")
  string(SUBSTRING "${rest}" ${next} -1 rest)
  if(line MATCHES "^## ([^ ]+) \\(([0-9-]+)\\)$")
    if(NOT date STREQUAL "")
      string(APPEND text "\n -- ${signature}  ${date}\n\n")
    endif()
    if(latest STREQUAL "")
      set(latest ${CMAKE_MATCH_1})
    endif()
    string(APPEND text "${PACKAGE} (${CMAKE_MATCH_1}) unstable; urgency=medium\n\n")
    set(release_date ${CMAKE_MATCH_2})
    list(REMOVE_AT release_dates 0)
    set(earlier_that_day 0)
    foreach(earlier IN LISTS release_dates)
      if(earlier STREQUAL release_date)
        math(EXPR earlier_that_day "${earlier_that_day} + 1")
      endif()
    endforeach()
    rfc5322_date(${release_date} ${earlier_that_day} date)
  elseif(date STREQUAL "" OR line STREQUAL "")
    # The title and what precedes the first release; blank lines.
  elseif(line MATCHES "^.{79}")  # the Debian changelog's lines, two characters longer, at most 80
    message(FATAL_ERROR "${CHANGELOG}: a release's line longer than 78 characters: ${line}")
  elseif(line MATCHES "^- (.+)$")
    string(APPEND text "  * ${CMAKE_MATCH_1}\n")
  elseif(line MATCHES "^  ([^ ].*)$")
    string(APPEND text "    ${CMAKE_MATCH_1}\n")
  else()
    message(FATAL_ERROR "${CHANGELOG}: neither a release heading nor a list item: ${line}")
  endif()
endwhile()
if(NOT latest STREQUAL VERSION)
  message(FATAL_ERROR "${CHANGELOG}: the latest release is '${latest}', not ${VERSION}")
endif()
string(APPEND text "\n -- ${signature}  ${date}\n")

file(WRITE ${OUTPUT} "${text}")
