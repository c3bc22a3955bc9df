# The longest tests' costs, so that `ctest -j` starts them first. A fresh
# build tree has no timings of its own (ctest records them in
# Testing/Temporary/CTestCostData.txt after a run, and those then take
# over): without costs it starts the tests in the order it reads them, and
# a test of minutes started near the end runs on alone while the other
# cores wait. The figures are seconds in the checking build on two cores;
# only their order matters. A test that takes more than about ten seconds
# in the checking build belongs here; a name that no longer exists is
# passed over. tests/CMakeLists.txt includes this file after defining
# every test.
set(KOV_TEST_COSTS
  script/compiled-bodies-depth 186
  gui-console/launch 126
  gui-console/terminal-paste 76
  FastPathsDifferentialTest.GeneratedProgramsRunAlikeWithAndWithoutTheFastPaths 71
  script/split-char-runs 63
  gui-console/terminal-buffer 61
  script/highlight 56
  gui-console/console-print 44
  script/map-keys-moved 44
  console/terminal 35
  console/launch 29
  RequestersTest.TextTypedInAnEntryThenReturnAcceptsItsColourOrKeepsTheColour 25
  script/sort-comparator-calls 24
  script/compiled-bodies-pure 22
  script/view-requesters 21
  RuntimeTest.CountingDecoderAcceptsExactlyWellFormedUtf8 21
  gui-console/terminal-completion 20
  script/parse-runs 19
  RequestersTest.TheCanvasPicksFromThePlaneThePaletteAndTheRecentStrip 18
  script/library-series 18
  desktop/console-smoke 17
  gui-console/terminal-keys 15
  script/tools-trace 15
  script/series-sites 15
  script/help-what-signatures 14
  RequestersTest.SlidersNumbersAndThePreviewSetTheColour 14
  script/inline-operators 13
  script/help-what-with 13
  interop/compression 13
  gui-console/terminal-view 12
)
# The sweep's shards: 24 of calls, 8 of paths, numbered from 01.
foreach(shard RANGE 1 24)
  if(shard LESS 10)
    set(shard "0${shard}")
  endif()
  list(APPEND KOV_TEST_COSTS sweep/Calls/SweepShard.GivesValuesOrErrors/${shard} 30)
  if(shard LESS_EQUAL 8)
    list(APPEND KOV_TEST_COSTS sweep/Paths/SweepShard.GivesValuesOrErrors/${shard} 47)
  endif()
endforeach()

# The tests defined here take their costs now. Those discovered in the
# GoogleTest executables exist only once ctest has read their lists, so
# theirs go into a file that ctest reads after those lists.
set(discovered_costs "")
while(KOV_TEST_COSTS)
  list(POP_FRONT KOV_TEST_COSTS name cost)
  if(TEST ${name})
    set_tests_properties(${name} PROPERTIES COST ${cost})
  else()
    string(APPEND discovered_costs "set_tests_properties([=[${name}]=] PROPERTIES COST ${cost})\n")
  endif()
endwhile()
file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/discovered-test-costs.cmake "${discovered_costs}")
set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${CMAKE_CURRENT_BINARY_DIR}/discovered-test-costs.cmake)
