# Fuzz test of the version dictionary reader, run by ctest for a fixed number of
# inputs from the fixture files. With clang's libFuzzer (Debian: clang,
# libclang-rt-14-dev) it is a coverage-guided run under AddressSanitizer and
# UndefinedBehaviorSanitizer; without it, a fixed set of random mutations.
set(fuzz_sources
    ${CMAKE_CURRENT_SOURCE_DIR}/fuzz_xversioninfo.cpp
    ${PROJECT_SOURCE_DIR}/src/install/versioncomponent.cpp
    ${PROJECT_SOURCE_DIR}/src/install/versiondependency.cpp
    ${PROJECT_SOURCE_DIR}/src/install/xversioninforeader.cpp
    ${PROJECT_SOURCE_DIR}/src/install/xversioninfowriter.cpp)

option(PATHWELL_LIBFUZZER "Fuzz the dictionary reader with clang's libFuzzer when available" ON)
# Probed again at each configure until found, so installing clang later is noticed.
if(PATHWELL_LIBFUZZER AND NOT PATHWELL_LIBFUZZER_CXX)
    set(found "")
    find_program(clangxx NAMES clang++ clang++-14)
    if(clangxx)
        set(probe ${CMAKE_CURRENT_BINARY_DIR}/libfuzzer-probe)
        file(WRITE ${probe}.cpp
             "#include <cstdint>\n#include <cstddef>\n"
             "extern \"C\" int LLVMFuzzerTestOneInput(const uint8_t *, size_t) { return 0; }\n")
        execute_process(COMMAND ${clangxx} -fsanitize=fuzzer,address,undefined
                                ${probe}.cpp -o ${probe}
                        RESULT_VARIABLE probe_result OUTPUT_QUIET ERROR_QUIET)
        if(probe_result EQUAL 0)
            set(found ${clangxx})
        endif()
    endif()
    set(PATHWELL_LIBFUZZER_CXX "${found}" CACHE STRING "clang++ that links libFuzzer (empty: none)" FORCE)
    unset(clangxx CACHE)
endif()

if(PATHWELL_LIBFUZZER AND PATHWELL_LIBFUZZER_CXX)
    message(STATUS "Dictionary reader fuzz test: libFuzzer (${PATHWELL_LIBFUZZER_CXX})")
    get_target_property(qt_core_includes Qt5::Core INTERFACE_INCLUDE_DIRECTORIES)
    list(TRANSFORM qt_core_includes PREPEND -I)
    set(fuzz_binary ${CMAKE_RUNTIME_OUTPUT_DIRECTORY}/tst_xversioninfo_fuzz)
    add_custom_command(
        OUTPUT ${fuzz_binary}
        COMMAND ${PATHWELL_LIBFUZZER_CXX} -std=c++17 -g -O1 -fPIC
                -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=all
                -DQT_CORE_LIB -DQT_NO_DEPRECATED_WARNINGS
                -I${PROJECT_SOURCE_DIR}/src/install ${qt_core_includes}
                ${fuzz_sources} $<TARGET_FILE:Qt5::Core> -o ${fuzz_binary}
        DEPENDS ${fuzz_sources}
                ${PROJECT_SOURCE_DIR}/src/install/versioncomponent.h
                ${PROJECT_SOURCE_DIR}/src/install/versiondependency.h
                ${PROJECT_SOURCE_DIR}/src/install/xversioninforeader.h
                ${PROJECT_SOURCE_DIR}/src/install/xversioninfowriter.h
        COMMENT "Building tst_xversioninfo_fuzz with libFuzzer"
        VERBATIM)
    add_custom_target(tst_xversioninfo_fuzz ALL DEPENDS ${fuzz_binary})

    set(work ${CMAKE_BINARY_DIR}/testwork/tst_xversioninfo_fuzz)
    file(GLOB fuzz_seeds ${PATHWELL_INSTALL_TESTDATA}/*.xml)
    list(JOIN fuzz_seeds "," fuzz_seed_list)
    add_test(NAME tst_xversioninfo_fuzz
             COMMAND ${PATHWELL_ISOLATE} ${work} ${fuzz_binary}
                     -runs=10000 -seed=1 -max_len=16384 -timeout=10
                     -max_total_time=100 -seed_inputs=${fuzz_seed_list}
                     -artifact_prefix=${work}/)
    set_tests_properties(tst_xversioninfo_fuzz PROPERTIES TIMEOUT 120 LABELS fuzz)
else()
    message(STATUS "Dictionary reader fuzz test: fixed random mutations (no libFuzzer)")
    pathwell_add_test(tst_xversioninfo_fuzz
        SOURCES fuzz_xversioninfo.cpp fuzz_mutationdriver.cpp
        LIBS installation TIMEOUT 120 LABELS fuzz)
    target_compile_definitions(tst_xversioninfo_fuzz PRIVATE
        PATHWELL_INSTALL_TESTDATA="${PATHWELL_INSTALL_TESTDATA}")
endif()
