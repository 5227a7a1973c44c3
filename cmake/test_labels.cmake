# Registers the tests of unit_tests with ctest in groups that share labels.
# Each group is one gtest_discover_tests call over the same executable with a
# filter, so there is still one build and `ctest` alone still runs everything.

# Tests that take many seconds: they wait out a real window or limit of the
# product, or push a large volume or hundreds of rounds through the server; a
# whole suite as "Suite.*", a parameterised one as "*/Suite.Test/*".
set(TEST_SLOW_PATTERNS
    BodyServer.GigabyteMultipartStaysOutOfMemory
    IdleConnections.*
    StaffHttpTest.DeadlinesHoldWhileATableIsLocked
    BadInputHttpTest.TextsTooLongForTheirIndexAreRefused
    FirstExamHttpTest.FromBankToResultWithoutSql
    */AnswerSheetHttpTest.RacesWithTheFinishEndInOneResult/*)

# Suites that scripts/sanitize also runs against the scratch database under
# AddressSanitizer and UndefinedBehaviorSanitizer (label `sanitize`): the web
# layer's fibers, sessions and streams, the gate, the pool and its
# pipelining, the batch, and the participant's road through an exam. The unit
# tests run there anyway. Left out: a gigabyte of body, too much for the
# instrumented build, and running out of descriptors, where the sanitizers'
# own checks fail for want of one and report faults that are not there.
set(TEST_SANITIZE_SUITES
    AppLimit AppMultipart AppPanic AppRouting BodyServer ConnServer LeftoverTemp RateLimiter
    StreamedReply Websocket Fibers FileReplyTest ServerStartup ServerTest StartupFailure
    IdleConnections StaffHttpTest ConnectionInfo Pool PoolQueue Transactions PageTest
    JawabanPesertaRepoTest SiswaUjianRepoTest PesertaGuard AuthPesertaTest AnswerSheetHttpTest
    UjianPesertaHttpTest ExamEntryHttpTest FirstExamHttpTest ExamSessionHttpTest
    SiswaUjianHttpTest SupervisionWsTest GateQueue GateTest BatchTest EvaluateTest)
set(TEST_SANITIZE_SKIP BodyServer.GigabyteMultipartStaysOutOfMemory
                       ConnServer.OutOfDescriptorsPausesAcceptAndRecovers)
# Suites that scripts/sanitize runs under ThreadSanitizer as well (label
# `thread`): the gate and the batch, where requests of several network
# threads meet.
set(TEST_THREAD_SUITES GateQueue GateTest BatchTest)
set(TEST_THREAD_SKIP "")

# Labels of a source file: pg where it uses the scratch database, http where it
# runs the server binary or talks over a loopback socket.
function(test_file_labels src out)
  file(READ ${src} text)
  set(labels)
  if(src MATCHES "_pgtest\\.cpp$" OR text MATCHES "ScratchDb")
    list(APPEND labels pg)
  endif()
  if(src MATCHES "/tests/(api|http)/" OR text MATCHES "ServerProcess|FreePort|RawConn")
    list(APPEND labels http)
  endif()
  set(${out} "${labels}" PARENT_SCOPE)
endfunction()

# The gtest filter patterns of the suites a source file declares; a
# parameterised suite is listed under its instantiation prefix as well.
function(test_file_patterns src out)
  file(READ ${src} text)
  string(REGEX MATCHALL "(^|\n)(TEST|TEST_F|TEST_P|TYPED_TEST)\\([A-Za-z0-9_]+" decls "${text}")
  set(patterns)
  foreach(decl IN LISTS decls)
    string(REGEX REPLACE ".*\\(" "" suite "${decl}")
    list(APPEND patterns "${suite}.*" "*/${suite}.*")
  endforeach()
  list(REMOVE_DUPLICATES patterns)
  set(${out} "${patterns}" PARENT_SCOPE)
endfunction()

# The labels are read from the sources, so a changed source reconfigures.
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${TEST_SOURCES})

# Whether a source file declares a suite of the list.
function(test_file_declares src suites out)
  test_file_patterns(${src} patterns)
  set(found FALSE)
  foreach(suite IN LISTS suites)
    if("${suite}.*" IN_LIST patterns)
      set(found TRUE)
      break()
    endif()
  endforeach()
  set(${out} ${found} PARENT_SCOPE)
endfunction()

# A sanitizer build compiles only the tests it runs. Under AddressSanitizer:
# the unit tests, the files of the `sanitize` suites and every file that
# declares no test (the support). Under ThreadSanitizer: the files of the
# `thread` suites and the support files they include, as far as those reach.
if(SANITIZER)
  set(kept)
  set(support)
  foreach(src IN LISTS TEST_SOURCES)
    test_file_patterns(${src} patterns)
    if(NOT patterns)
      list(APPEND support ${src})
      continue()
    endif()
    if(SANITIZER STREQUAL thread)
      test_file_declares(${src} "${TEST_THREAD_SUITES}" wanted)
    else()
      test_file_labels(${src} labels)
      test_file_declares(${src} "${TEST_SANITIZE_SUITES}" wanted)
      if(NOT labels)
        set(wanted TRUE)
      endif()
    endif()
    if(wanted)
      list(APPEND kept ${src})
    endif()
  endforeach()
  if(SANITIZER STREQUAL thread)
    set(pending ${kept})
    while(pending)
      list(POP_FRONT pending src)
      file(STRINGS ${src} includes REGEX "^#include \"tests/support/[a-z_]+\\.hpp\"")
      foreach(line IN LISTS includes)
        string(REGEX REPLACE ".*\"(tests/support/[a-z_]+)\\.hpp\".*" "${CMAKE_SOURCE_DIR}/\\1.cpp" dep "${line}")
        if(dep IN_LIST support AND NOT dep IN_LIST kept)
          list(APPEND kept ${dep})
          list(APPEND pending ${dep})
        endif()
      endforeach()
    endwhile()
  else()
    list(APPEND kept ${support})
  endif()
  set(TEST_SOURCES ${kept})
  set_property(TARGET unit_tests PROPERTY SOURCES ${TEST_SOURCES})
endif()

set(label_sets)
set(not_unit)
foreach(src IN LISTS TEST_SOURCES)
  test_file_labels(${src} labels)
  if(NOT labels)
    continue()
  endif()
  test_file_patterns(${src} patterns)
  string(REPLACE ";" "_" key "${labels}")
  list(APPEND label_sets ${key})
  list(APPEND patterns_${key} ${patterns})
  list(APPEND not_unit ${patterns})
endforeach()
list(REMOVE_DUPLICATES label_sets)

# The race tests run hundreds of HTTP rounds; on a shared, loaded machine they
# need several times their quiet-machine time, and a hang still ends the run.
set(test_properties TIMEOUT 900)
string(REPLACE ";" ":" slow_filter "${TEST_SLOW_PATTERNS}")

# The labels are set by an include file of our own that ctest reads after the
# discovered tests: a list value cannot pass through gtest_discover_tests'
# PROPERTIES, which flattens it.
string(REPLACE ";" "|" suites "${TEST_SANITIZE_SUITES}")
string(REPLACE ";" "|" skip "${TEST_SANITIZE_SKIP}")
string(REPLACE "." "[.]" skip "${skip}")
string(REPLACE ";" "|" thread_suites "${TEST_THREAD_SUITES}")
string(REPLACE ";" "|" thread_skip "${TEST_THREAD_SKIP}")
string(REPLACE "." "[.]" thread_skip "${thread_skip}")
string(CONCAT label_script "set(sanitize_regex [==[^([A-Za-z0-9_]+/)?(${suites})[.]]==])\n"
                            "set(sanitize_skip_regex [==[^(${skip})$]==])\n"
                            "set(thread_regex [==[^([A-Za-z0-9_]+/)?(${thread_suites})[.]]==])\n"
                            "set(thread_skip_regex [==[^(${thread_skip})$]==])\n")
set(group_count 0)
function(discover_group filter labels)
  if(filter STREQUAL "" OR filter MATCHES "^-")
    return()
  endif()
  math(EXPR n "${group_count} + 1")
  set(group_count ${n} PARENT_SCOPE)
  gtest_discover_tests(unit_tests DISCOVERY_TIMEOUT 60 TEST_FILTER "${filter}"
                       TEST_LIST unit_tests_group_${n} PROPERTIES ${test_properties})
  # A test of the sanitizers' suites gains `sanitize` or `thread` (or both)
  # beside its group's labels.
  set(group_script [==[
if(unit_tests_group_@n@)
  set_tests_properties(${unit_tests_group_@n@} PROPERTIES LABELS "@labels@")
  foreach(t IN LISTS unit_tests_group_@n@)
    set(extra)
    if(t MATCHES "${sanitize_regex}" AND NOT t MATCHES "${sanitize_skip_regex}")
      list(APPEND extra sanitize)
    endif()
    if(t MATCHES "${thread_regex}" AND NOT t MATCHES "${thread_skip_regex}")
      list(APPEND extra thread)
    endif()
    if(extra)
      set_tests_properties("${t}" PROPERTIES LABELS "@labels@;${extra}")
    endif()
  endforeach()
endif()
]==])
  string(CONFIGURE "${group_script}" group_script @ONLY)
  string(APPEND label_script "${group_script}")
  set(label_script "${label_script}" PARENT_SCOPE)
endfunction()

foreach(key IN LISTS label_sets)
  string(REPLACE "_" ";" labels "${key}")
  string(REPLACE ";" ":" filter "${patterns_${key}}")
  if(slow_filter)
    discover_group("${filter}-${slow_filter}" "${labels}")
  else()
    discover_group("${filter}" "${labels}")
  endif()
endforeach()

string(REPLACE ";" ":" not_unit_filter "${not_unit}")
if(slow_filter)
  discover_group("*-${not_unit_filter}:${slow_filter}" unit)
else()
  discover_group("*-${not_unit_filter}" unit)
endif()

# A slow test keeps the labels of its file and gains "slow"; each slow pattern
# is its own group so it can carry the labels of the suite it names.
foreach(pattern IN LISTS TEST_SLOW_PATTERNS)
  string(REGEX REPLACE "\\..*" "" suite "${pattern}")
  string(REGEX REPLACE "^\\*/" "" suite "${suite}")
  set(labels)
  foreach(src IN LISTS TEST_SOURCES)
    test_file_patterns(${src} patterns)
    if("${suite}.*" IN_LIST patterns)
      test_file_labels(${src} labels)
      break()
    endif()
  endforeach()
  discover_group("${pattern}" "${labels};slow")
endforeach()

set(label_file ${CMAKE_CURRENT_BINARY_DIR}/unit_tests_labels.cmake)
file(WRITE ${label_file} "${label_script}")
set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${label_file})
