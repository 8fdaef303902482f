# Everything but the entry point goes into one static library, so that the
# JUCE modules are compiled exactly once and the app, tests and benchmarks
# all link the same objects.
set(DRAVIK_CODE_DIRS platform common engine ui library midi online preferences app)
set(DRAVIK_CORE_SOURCES)
foreach(dir IN LISTS DRAVIK_CODE_DIRS)
    file(GLOB_RECURSE dir_sources CONFIGURE_DEPENDS
        "${CMAKE_SOURCE_DIR}/${dir}/*.cpp" "${CMAKE_SOURCE_DIR}/${dir}/*.h")
    list(APPEND DRAVIK_CORE_SOURCES ${dir_sources})
endforeach()
list(REMOVE_ITEM DRAVIK_CORE_SOURCES "${CMAKE_SOURCE_DIR}/app/Main.cpp")
# Helper programs with their own main() live under platform/helpers.
list(FILTER DRAVIK_CORE_SOURCES EXCLUDE REGEX "/platform/helpers/")

# The build's version text is generated at configure time (one small file).
include(cmake/DravikVersion.cmake)
list(APPEND DRAVIK_CORE_SOURCES "${CMAKE_BINARY_DIR}/generated/BuildVersion.cpp")

add_library(dravik_core STATIC ${DRAVIK_CORE_SOURCES})
set_source_files_properties(${DRAVIK_CORE_SOURCES} PROPERTIES COMPILE_OPTIONS "${DRAVIK_OWN_COMPILE_OPTIONS}")

target_compile_definitions(dravik_core PUBLIC
    JUCE_GLOBAL_MODULE_SETTINGS_INCLUDED=1
    JUCE_STANDALONE_APPLICATION=1
    JUCE_DISPLAY_SPLASH_SCREEN=0
    JUCE_REPORT_APP_USAGE=0
    JUCE_JACK=1
    JUCE_ALSA=1
    JUCE_USE_MP3AUDIOFORMAT=0
    JUCE_USE_FLAC=1
    JUCE_USE_OGGVORBIS=1
    JUCE_USE_CURL=1
    JUCE_LOAD_CURL_SYMBOLS_LAZILY=0
    JUCE_WEB_BROWSER=0
    JUCE_MODAL_LOOPS_PERMITTED=1
    JUCE_USE_XRANDR=1
    JUCE_USE_XINERAMA=0
    JUCE_USE_XCURSOR=0
    JUCE_USE_XSHM=1
    JUCE_APPLICATION_NAME_STRING="Dravik"
    DRAVIK_SOUNDCLOUD_CLIENT_ID="${DRAVIK_SOUNDCLOUD_CLIENT_ID}")

target_link_libraries(dravik_core PRIVATE
    juce::juce_core juce::juce_events juce::juce_data_structures
    juce::juce_graphics juce::juce_gui_basics juce::juce_gui_extra
    juce::juce_audio_basics juce::juce_audio_devices juce::juce_audio_formats
    juce::juce_audio_utils juce::juce_audio_processors juce::juce_dsp
    juce::juce_cryptography)

# The JUCE module targets carry their sources; linking them PRIVATE compiles
# them here only. Consumers still need the module headers and definitions.
target_compile_definitions(dravik_core INTERFACE $<TARGET_PROPERTY:dravik_core,COMPILE_DEFINITIONS>)
target_include_directories(dravik_core INTERFACE $<TARGET_PROPERTY:dravik_core,INCLUDE_DIRECTORIES>)
target_include_directories(dravik_core PUBLIC "${CMAKE_SOURCE_DIR}")

find_package(Threads REQUIRED)
target_link_libraries(dravik_core PUBLIC PkgConfig::DRAVIK_SYS Threads::Threads ${CMAKE_DL_LIBS} rt)

# The application.
juce_add_gui_app(Dravik
    PRODUCT_NAME "Dravik"
    VERSION ${PROJECT_VERSION}
    COMPANY_NAME "Dravik")
target_sources(Dravik PRIVATE "${CMAKE_SOURCE_DIR}/app/Main.cpp")
set_source_files_properties("${CMAKE_SOURCE_DIR}/app/Main.cpp" PROPERTIES COMPILE_OPTIONS "${DRAVIK_OWN_COMPILE_OPTIONS}")
target_link_libraries(Dravik PRIVATE dravik_core)
set_target_properties(Dravik PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}")

# Helper executables (one folder each under platform/helpers).
file(GLOB DRAVIK_HELPER_DIRS LIST_DIRECTORIES true CONFIGURE_DEPENDS "${CMAKE_SOURCE_DIR}/platform/helpers/*")
foreach(helper_dir IN LISTS DRAVIK_HELPER_DIRS)
    if(IS_DIRECTORY "${helper_dir}" AND EXISTS "${helper_dir}/CMakeLists.txt")
        add_subdirectory("${helper_dir}")
    endif()
endforeach()

if(DRAVIK_BUILD_TESTS)
    enable_testing()
    add_subdirectory(tests)
endif()
if(DRAVIK_BUILD_BENCH)
    add_subdirectory(bench)
endif()
