# Compile settings shared by every target of our own.

set(KESTRO_SANITIZER_FLAGS "")
if(KESTRO_SANITIZE)
    list(APPEND KESTRO_SANITIZER_FLAGS -fsanitize=address,undefined -fno-sanitize-recover=all
         -fno-omit-frame-pointer)
endif()
if(KESTRO_TSAN)
    list(APPEND KESTRO_SANITIZER_FLAGS -fsanitize=thread -fno-omit-frame-pointer)
endif()
if(KESTRO_FUZZ)
    list(APPEND KESTRO_SANITIZER_FLAGS -fsanitize=fuzzer-no-link,address,undefined
         -fno-sanitize-recover=all -fno-omit-frame-pointer)
    # Code may trade safety for speed only in these builds (flushes to disk of scratch files).
    add_compile_definitions(FUZZING_BUILD_MODE_UNSAFE_FOR_PRODUCTION)
endif()
add_compile_options(${KESTRO_SANITIZER_FLAGS})
add_link_options(${KESTRO_SANITIZER_FLAGS})

function(kestro_warnings target)
    target_compile_options(${target} PRIVATE -Wall -Wextra -Werror)
    # Once it optimises, gcc 12 reports std::string's inlined copies as overlapping and
    # std::function inside std::regex as uninitialised (known false positives of that
    # release); those two checks are left to clang-tidy and the sanitizers.
    if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
        target_compile_options(${target} PRIVATE -Wno-restrict -Wno-maybe-uninitialized)
    endif()
endfunction()

# kestro_library(name SOURCES ... DEPENDS ...): a static part of the tree; its folder's
# parent is the include root, so code includes "platform/win/WinFiles.h".
function(kestro_library name)
    cmake_parse_arguments(ARG "" "" "SOURCES;DEPENDS;SYSTEM_LIBS" ${ARGN})
    add_library(${name} STATIC ${ARG_SOURCES})
    target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
    target_link_libraries(${name} PUBLIC ${ARG_DEPENDS} ${ARG_SYSTEM_LIBS})
    kestro_warnings(${name})
endfunction()

# kestro_com_server(target): an in-process COM server library. Only its four server exports
# are visible; its copies of the static parts stay private, so they never bind to the main
# program's.
function(kestro_com_server target)
    set(exports ${PROJECT_SOURCE_DIR}/platform/com/ComServerExports.map)
    target_link_options(${target} PRIVATE -Wl,--version-script=${exports} -Wl,-Bsymbolic)
    # clang leaves its sanitizer runtime to the program a library is loaded into.
    if(NOT KESTRO_FUZZ)
        target_link_options(${target} PRIVATE -Wl,--no-undefined)
    endif()
    set_target_properties(${target} PROPERTIES CXX_VISIBILITY_PRESET hidden
        VISIBILITY_INLINES_HIDDEN ON LINK_DEPENDS ${exports})
endfunction()
