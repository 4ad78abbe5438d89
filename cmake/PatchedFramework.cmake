# Parts of the framework built from a patched copy of its module source.
# Two faults in the framework's handling of a host's input lie before any of
# our code runs (a damaged state block's private-data size, a sysex event whose
# size wrapped around), so no guard of ours can reach them; its VST3 client
# marks no parameter as a list, so hosts show choices as sliders or bare
# switches; and its X11 windows take the input focus on every click, even a
# window embedded in a host's window that wants no keyboard, so a click into an
# editor takes the host's keys away. We keep Debian's framework release and
# carry small patches of our own, as projects that pin a framework release do:
# the copy is made and patched when CMake configures, and only the patched
# modules are compiled from it.
set(KESTRUM_PATCHED_MODULES "${CMAKE_BINARY_DIR}/patched-framework-modules")
set(KESTRUM_FRAMEWORK_PATCHES
    "${PROJECT_SOURCE_DIR}/cmake/patches/vst3-client-hostile-input.patch"
    "${PROJECT_SOURCE_DIR}/cmake/patches/vst3-client-choice-lists.patch"
    "${PROJECT_SOURCE_DIR}/cmake/patches/gui-basics-embedded-focus.patch")
# Modules copied whole: their sources include each other by relative path.
set(KESTRUM_COPIED_MODULES juce_audio_plugin_client juce_gui_basics)

# Copies the modules above and the files the patches touch, and applies the
# patches once per change.
function(kestrum_prepare_patched_modules)
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${KESTRUM_FRAMEWORK_PATCHES})

    set(wanted "${JUCE_MODULES_DIR};${KESTRUM_COPIED_MODULES}")
    foreach(patch IN LISTS KESTRUM_FRAMEWORK_PATCHES)
        file(SHA256 "${patch}" hash)
        string(APPEND wanted ";${hash}")
    endforeach()
    set(stamp "${KESTRUM_PATCHED_MODULES}/patched.stamp")
    if(EXISTS "${stamp}")
        file(READ "${stamp}" have)
        if(have STREQUAL wanted)
            return()
        endif()
    endif()

    file(REMOVE_RECURSE "${KESTRUM_PATCHED_MODULES}")
    foreach(module IN LISTS KESTRUM_COPIED_MODULES)
        file(COPY "${JUCE_MODULES_DIR}/${module}" DESTINATION "${KESTRUM_PATCHED_MODULES}")
    endforeach()
    # Every file a patch touches is copied first (two patches may touch one file).
    set(paths)
    foreach(patch IN LISTS KESTRUM_FRAMEWORK_PATCHES)
        file(STRINGS "${patch}" targets REGEX "^\\+\\+\\+ b/")
        foreach(line IN LISTS targets)
            string(REGEX REPLACE "^\\+\\+\\+ b/" "" path "${line}")
            list(APPEND paths "${path}")
        endforeach()
    endforeach()
    list(REMOVE_DUPLICATES paths)
    foreach(path IN LISTS paths)
        get_filename_component(folder "${KESTRUM_PATCHED_MODULES}/${path}" DIRECTORY)
        file(MAKE_DIRECTORY "${folder}")
        # The framework's sources have CRLF line ends; the patches are kept with LF.
        file(READ "${JUCE_MODULES_DIR}/${path}" text)
        string(REPLACE "\r\n" "\n" text "${text}")
        file(WRITE "${KESTRUM_PATCHED_MODULES}/${path}" "${text}")
    endforeach()
    foreach(patch IN LISTS KESTRUM_FRAMEWORK_PATCHES)
        execute_process(COMMAND patch -p1 --batch --forward -i "${patch}"
                        WORKING_DIRECTORY "${KESTRUM_PATCHED_MODULES}"
                        RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
        if(NOT result EQUAL 0)
            message(FATAL_ERROR "The framework patch ${patch} does not apply to ${JUCE_MODULES_DIR}:\n${output}")
        endif()
    endforeach()
    file(WRITE "${stamp}" "${wanted}")
endfunction()

# Compiles the target's VST3 client from the patched copy; the copy's headers
# come before the framework's own for that target.
function(kestrum_use_patched_vst3_client target)
    kestrum_prepare_patched_modules()
    get_target_property(sources juce_audio_plugin_client_VST3 INTERFACE_SOURCES)
    list(TRANSFORM sources REPLACE "^${JUCE_MODULES_DIR}/" "${KESTRUM_PATCHED_MODULES}/")
    set_target_properties(juce_audio_plugin_client_VST3 PROPERTIES INTERFACE_SOURCES "${sources}")
    target_include_directories(${target} BEFORE PRIVATE "${KESTRUM_PATCHED_MODULES}")
endfunction()

# Compiles the target's GUI module from the patched copy. Only the module's
# sources differ, not its headers, and other programs that compile the module
# (the test hosts, which must behave as the framework does) keep the original:
# the sources are chosen by a property of the target that compiles them.
function(kestrum_use_patched_gui_basics target)
    kestrum_prepare_patched_modules()
    get_target_property(sources juce_gui_basics INTERFACE_SOURCES)
    set(chosen)
    foreach(source IN LISTS sources)
        string(REGEX REPLACE "^${JUCE_MODULES_DIR}/" "${KESTRUM_PATCHED_MODULES}/" patched "${source}")
        list(APPEND chosen "$<IF:$<BOOL:$<TARGET_PROPERTY:KESTRUM_PATCHED_GUI_BASICS>>,${patched},${source}>")
    endforeach()
    set_target_properties(juce_gui_basics PROPERTIES INTERFACE_SOURCES "${chosen}")
    set_target_properties(${target} PROPERTIES KESTRUM_PATCHED_GUI_BASICS ON)
endfunction()
