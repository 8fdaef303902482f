# The version text of this build, in the form git describe gives: the
# project's version, then (for a build from a git checkout) "-" and the
# commits since it, "-g" and the abbreviated commit, and "-dirty" when the
# sources differ from that commit. A source tree that is not a checkout
# builds with the plain project version. Worked out at configure time; the
# checkout's HEAD and index are configure dependencies, so a commit
# re-configures and only the one generated file is compiled again.
set(DRAVIK_VERSION_TEXT "${PROJECT_VERSION}")

find_package(Git QUIET)
if(GIT_FOUND)
    execute_process(COMMAND "${GIT_EXECUTABLE}" -C "${CMAKE_SOURCE_DIR}" rev-parse --show-toplevel
                    OUTPUT_VARIABLE dravik_git_top RESULT_VARIABLE dravik_git_result
                    OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
    set(dravik_is_checkout FALSE)
    if(dravik_git_result EQUAL 0)
        file(REAL_PATH "${dravik_git_top}" dravik_git_top_real)
        file(REAL_PATH "${CMAKE_SOURCE_DIR}" dravik_source_real)
        if(dravik_git_top_real STREQUAL dravik_source_real)
            set(dravik_is_checkout TRUE)
        endif()
    endif()

    if(dravik_is_checkout)
        execute_process(COMMAND "${GIT_EXECUTABLE}" -C "${CMAKE_SOURCE_DIR}" describe --tags --long --dirty --always --abbrev=7
                        OUTPUT_VARIABLE dravik_describe RESULT_VARIABLE dravik_git_result
                        OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
        set(dravik_count "")
        set(dravik_hash "")
        set(dravik_dirty "")
        if(dravik_git_result EQUAL 0 AND dravik_describe MATCHES "^.+-([0-9]+)-g([0-9a-f]+)(-dirty)?$")
            # Since the newest tag.
            set(dravik_count "${CMAKE_MATCH_1}")
            set(dravik_hash "${CMAKE_MATCH_2}")
            set(dravik_dirty "${CMAKE_MATCH_3}")
        elseif(dravik_git_result EQUAL 0 AND dravik_describe MATCHES "^([0-9a-f]+)(-dirty)?$")
            # No tag yet: every commit counts.
            set(dravik_hash "${CMAKE_MATCH_1}")
            set(dravik_dirty "${CMAKE_MATCH_2}")
            execute_process(COMMAND "${GIT_EXECUTABLE}" -C "${CMAKE_SOURCE_DIR}" rev-list --count HEAD
                            OUTPUT_VARIABLE dravik_count OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
        endif()

        if(dravik_hash MATCHES "^[0-9a-f]+$" AND dravik_count MATCHES "^[0-9]+$"
           AND NOT (dravik_count EQUAL 0 AND dravik_dirty STREQUAL ""))
            set(DRAVIK_VERSION_TEXT "${PROJECT_VERSION}-${dravik_count}-g${dravik_hash}${dravik_dirty}")
        endif()

        execute_process(COMMAND "${GIT_EXECUTABLE}" -C "${CMAKE_SOURCE_DIR}" rev-parse --absolute-git-dir
                        OUTPUT_VARIABLE dravik_git_dir OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
        foreach(dravik_git_file HEAD index)
            if(EXISTS "${dravik_git_dir}/${dravik_git_file}")
                set_property(DIRECTORY "${CMAKE_SOURCE_DIR}" APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${dravik_git_dir}/${dravik_git_file}")
            endif()
        endforeach()
    endif()
endif()

message(STATUS "Dravik version: ${DRAVIK_VERSION_TEXT}")
configure_file("${CMAKE_SOURCE_DIR}/cmake/BuildVersion.cpp.in" "${CMAKE_BINARY_DIR}/generated/BuildVersion.cpp" @ONLY)
