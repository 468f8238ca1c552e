# Helpers shared by every folder.

# vireo_add_test(<name> SOURCES ... LIBS ... [LABELS ...])
# A GoogleTest program run by ctest; each test process gets its own fresh
# platform root (see tests/support/test_main.cpp).
function(vireo_add_test name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE vireo_test_main ${T_LIBS} GTest::gmock)
  add_test(NAME ${name} COMMAND ${name})
  if(T_LABELS)
    set_tests_properties(${name} PROPERTIES LABELS "${T_LABELS}")
  endif()
  set_tests_properties(${name} PROPERTIES TIMEOUT 600)
  # Tests never open real windows on a developer's desktop; the display
  # tests choose the Qt display themselves, offscreen.
  set_tests_properties(${name} PROPERTIES ENVIRONMENT "VIREO_DISPLAY=headless;QT_QPA_PLATFORM=offscreen")
endfunction()

# vireo_add_module(<target> <file name> SOURCES ... LIBS ... EXPORTS <version script>)
# A loadable module (Vireo.ax, Vireo.ds, twain_32.dll …): hidden symbols, only
# its extern "C" entry points exported, its own copies of camera/ and imaging/.
function(vireo_add_module target filename)
  cmake_parse_arguments(M "" "EXPORTS" "SOURCES;LIBS" ${ARGN})
  add_library(${target} MODULE ${M_SOURCES})
  set_target_properties(${target} PROPERTIES
    PREFIX "" SUFFIX "" OUTPUT_NAME "${filename}"
    CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
  # (clang never makes symbols GNU-unique.)
  target_compile_options(${target} PRIVATE $<$<CXX_COMPILER_ID:GNU>:-fno-gnu-unique>)
  if(M_EXPORTS)
    target_link_options(${target} PRIVATE "-Wl,--version-script=${M_EXPORTS}")
    set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${M_EXPORTS})
  endif()
  target_link_libraries(${target} PRIVATE ${M_LIBS} vireo_dllmain)
endfunction()
