// Our CLAP declarations against an independent copy of the interface: the CLAP
// 1.1.1 headers of Debian's dpf-source, found on the system at build time (the
// core records did not change in 1.2). Layout is compared at compile time: a
// size, alignment or field offset that differs stops the build. The string
// constants are compared when the test runs.
#include "plugins/clap/ClapExtensions.h"

#include <clap/entry.h>
#include <clap/ext/audio-ports.h>
#include <clap/ext/gui.h>
#include <clap/ext/note-ports.h>
#include <clap/ext/params.h>
#include <clap/ext/state.h>
#include <clap/ext/thread-check.h>
#include <clap/ext/timer-support.h>
#include <clap/plugin-factory.h>
#include <clap/plugin-features.h>

#include <gtest/gtest.h>

#include <cstddef>

namespace cc = corvane::clap;

// Holds one of our records to the reference's: the same size and alignment, and standard layout,
// which is what makes offsetof on it well defined and its layout the one C code sees. Each message
// is the stringized name joined to a suffix, such as "cc::Version: size"; the use site supplies
// the closing semicolon.
#define SAME_RECORD(ours, theirs)                                                  \
    static_assert (sizeof (ours) == sizeof (theirs), #ours ": size");              \
    static_assert (alignof (ours) == alignof (theirs), #ours ": alignment");       \
    static_assert (std::is_standard_layout_v<ours>, #ours ": standard layout")

// Holds one member to the reference's: its offset and its own size. The name pairs are given
// separately because ours are spelled in camel case and theirs in snake case; only positions and
// sizes are compared, never names. sizeof on a member through the class name needs no object, as
// in any unevaluated operand.
#define SAME_FIELD(ours, ourField, theirs, theirField)                                                       \
    static_assert (offsetof (ours, ourField) == offsetof (theirs, theirField), #ours "::" #ourField ": offset"); \
    static_assert (sizeof (ours::ourField) == sizeof (theirs::theirField), #ours "::" #ourField ": size")

// Compares a constant of ours with the reference's once both are widened to int64_t, so an
// enumerator, a signed and an unsigned value can meet. A value kept as a signed -1 on one side and
// as an all-ones 32-bit unsigned on the other still differs after the cast: -1 against 4294967295.
#define SAME_VALUE(ours, theirs) static_assert (static_cast<int64_t> (ours) == static_cast<int64_t> (theirs), #ours)

// Core records.
SAME_RECORD (cc::Version, clap_version_t);
// Comparing every field, not just the record, catches two fields of one type in swapped order,
// which leaves size and alignment unchanged.
SAME_FIELD (cc::Version, major, clap_version_t, major);
SAME_FIELD (cc::Version, minor, clap_version_t, minor);
SAME_FIELD (cc::Version, revision, clap_version_t, revision);

// The entry's fields are compared in full, so its version and its three function pointers sit in
// the slots a host reads them from.
SAME_RECORD (cc::PluginEntry, clap_plugin_entry_t);
SAME_FIELD (cc::PluginEntry, clapVersion, clap_plugin_entry_t, clap_version);
SAME_FIELD (cc::PluginEntry, init, clap_plugin_entry_t, init);
SAME_FIELD (cc::PluginEntry, deinit, clap_plugin_entry_t, deinit);
SAME_FIELD (cc::PluginEntry, getFactory, clap_plugin_entry_t, get_factory);

SAME_RECORD (cc::PluginFactory, clap_plugin_factory_t);
// Three function pointers of one size: only their offsets tell a swapped pair apart.
SAME_FIELD (cc::PluginFactory, getPluginCount, clap_plugin_factory_t, get_plugin_count);
SAME_FIELD (cc::PluginFactory, getPluginDescriptor, clap_plugin_factory_t, get_plugin_descriptor);
SAME_FIELD (cc::PluginFactory, createPlugin, clap_plugin_factory_t, create_plugin);

SAME_RECORD (cc::PluginDescriptor, clap_plugin_descriptor_t);
// Every field after the version is a pointer, so any reordering among them keeps the size; the
// offsets are what hold each string to its slot.
SAME_FIELD (cc::PluginDescriptor, clapVersion, clap_plugin_descriptor_t, clap_version);
SAME_FIELD (cc::PluginDescriptor, id, clap_plugin_descriptor_t, id);
SAME_FIELD (cc::PluginDescriptor, name, clap_plugin_descriptor_t, name);
SAME_FIELD (cc::PluginDescriptor, vendor, clap_plugin_descriptor_t, vendor);
SAME_FIELD (cc::PluginDescriptor, url, clap_plugin_descriptor_t, url);
SAME_FIELD (cc::PluginDescriptor, manualUrl, clap_plugin_descriptor_t, manual_url);
SAME_FIELD (cc::PluginDescriptor, supportUrl, clap_plugin_descriptor_t, support_url);
SAME_FIELD (cc::PluginDescriptor, version, clap_plugin_descriptor_t, version);
SAME_FIELD (cc::PluginDescriptor, description, clap_plugin_descriptor_t, description);
SAME_FIELD (cc::PluginDescriptor, features, clap_plugin_descriptor_t, features);

SAME_RECORD (cc::Plugin, clap_plugin_t);
// The plug-in record is a table the host calls through; a function pointer one slot off would send
// the call to the wrong entry while every size still matched.
SAME_FIELD (cc::Plugin, desc, clap_plugin_t, desc);
SAME_FIELD (cc::Plugin, pluginData, clap_plugin_t, plugin_data);
SAME_FIELD (cc::Plugin, init, clap_plugin_t, init);
SAME_FIELD (cc::Plugin, destroy, clap_plugin_t, destroy);
SAME_FIELD (cc::Plugin, activate, clap_plugin_t, activate);
SAME_FIELD (cc::Plugin, deactivate, clap_plugin_t, deactivate);
SAME_FIELD (cc::Plugin, startProcessing, clap_plugin_t, start_processing);
SAME_FIELD (cc::Plugin, stopProcessing, clap_plugin_t, stop_processing);
SAME_FIELD (cc::Plugin, reset, clap_plugin_t, reset);
SAME_FIELD (cc::Plugin, process, clap_plugin_t, process);
SAME_FIELD (cc::Plugin, getExtension, clap_plugin_t, get_extension);
SAME_FIELD (cc::Plugin, onMainThread, clap_plugin_t, on_main_thread);

SAME_RECORD (cc::Host, clap_host_t);
// The host's record, called through from our side: the same rule holds in the other direction.
SAME_FIELD (cc::Host, clapVersion, clap_host_t, clap_version);
SAME_FIELD (cc::Host, hostData, clap_host_t, host_data);
SAME_FIELD (cc::Host, name, clap_host_t, name);
SAME_FIELD (cc::Host, vendor, clap_host_t, vendor);
SAME_FIELD (cc::Host, url, clap_host_t, url);
SAME_FIELD (cc::Host, version, clap_host_t, version);
SAME_FIELD (cc::Host, getExtension, clap_host_t, get_extension);
SAME_FIELD (cc::Host, requestRestart, clap_host_t, request_restart);
SAME_FIELD (cc::Host, requestProcess, clap_host_t, request_process);
SAME_FIELD (cc::Host, requestCallback, clap_host_t, request_callback);

SAME_RECORD (cc::AudioBuffer, clap_audio_buffer_t);
SAME_FIELD (cc::AudioBuffer, data32, clap_audio_buffer_t, data32);
SAME_FIELD (cc::AudioBuffer, data64, clap_audio_buffer_t, data64);
SAME_FIELD (cc::AudioBuffer, channelCount, clap_audio_buffer_t, channel_count);
SAME_FIELD (cc::AudioBuffer, latency, clap_audio_buffer_t, latency);
// The field's own size is what catches a narrower mask: on a 64-bit build a 32-bit mask would
// still start at byte 24, and the record would still pad out to 32 bytes with alignment 8, so only
// sizeof of the field differs.
SAME_FIELD (cc::AudioBuffer, constantMask, clap_audio_buffer_t, constant_mask);

SAME_RECORD (cc::Process, clap_process_t);
SAME_FIELD (cc::Process, steadyTime, clap_process_t, steady_time);
SAME_FIELD (cc::Process, framesCount, clap_process_t, frames_count);
// steadyTime is 64 bits and framesCount 32, so on a 64-bit build four bytes of padding come before
// transport at byte 16; its offset holds ours to the same gap.
SAME_FIELD (cc::Process, transport, clap_process_t, transport);
SAME_FIELD (cc::Process, audioInputs, clap_process_t, audio_inputs);
SAME_FIELD (cc::Process, audioOutputs, clap_process_t, audio_outputs);
SAME_FIELD (cc::Process, audioInputsCount, clap_process_t, audio_inputs_count);
SAME_FIELD (cc::Process, audioOutputsCount, clap_process_t, audio_outputs_count);
SAME_FIELD (cc::Process, inEvents, clap_process_t, in_events);
SAME_FIELD (cc::Process, outEvents, clap_process_t, out_events);

// Each stream record is a context pointer and one function pointer.
SAME_RECORD (cc::InputStream, clap_istream_t);
SAME_FIELD (cc::InputStream, ctx, clap_istream_t, ctx);
SAME_FIELD (cc::InputStream, read, clap_istream_t, read);
SAME_RECORD (cc::OutputStream, clap_ostream_t);
SAME_FIELD (cc::OutputStream, ctx, clap_ostream_t, ctx);
SAME_FIELD (cc::OutputStream, write, clap_ostream_t, write);

// Events.
SAME_RECORD (cc::EventHeader, clap_event_header_t);
// The header opens every event; spaceId and type are 16 bits each, so a wider type for either
// would push flags off its offset of 12.
SAME_FIELD (cc::EventHeader, size, clap_event_header_t, size);
SAME_FIELD (cc::EventHeader, time, clap_event_header_t, time);
SAME_FIELD (cc::EventHeader, spaceId, clap_event_header_t, space_id);
SAME_FIELD (cc::EventHeader, type, clap_event_header_t, type);
SAME_FIELD (cc::EventHeader, flags, clap_event_header_t, flags);

SAME_RECORD (cc::EventNote, clap_event_note_t);
// Whatever precedes noteId in the record must take the same space in both, since that field's
// offset is compared; the same holds for the first listed field of each event record below.
SAME_FIELD (cc::EventNote, noteId, clap_event_note_t, note_id);
SAME_FIELD (cc::EventNote, portIndex, clap_event_note_t, port_index);
SAME_FIELD (cc::EventNote, channel, clap_event_note_t, channel);
SAME_FIELD (cc::EventNote, key, clap_event_note_t, key);
SAME_FIELD (cc::EventNote, velocity, clap_event_note_t, velocity);

// expressionId comes before noteId here, unlike in the note record, and each offset is checked on
// its own.
SAME_RECORD (cc::EventNoteExpression, clap_event_note_expression_t);
SAME_FIELD (cc::EventNoteExpression, expressionId, clap_event_note_expression_t, expression_id);
SAME_FIELD (cc::EventNoteExpression, noteId, clap_event_note_expression_t, note_id);
SAME_FIELD (cc::EventNoteExpression, portIndex, clap_event_note_expression_t, port_index);
SAME_FIELD (cc::EventNoteExpression, channel, clap_event_note_expression_t, channel);
SAME_FIELD (cc::EventNoteExpression, key, clap_event_note_expression_t, key);
SAME_FIELD (cc::EventNoteExpression, value, clap_event_note_expression_t, value);

SAME_RECORD (cc::EventParamValue, clap_event_param_value_t);
SAME_FIELD (cc::EventParamValue, paramId, clap_event_param_value_t, param_id);
// cookie is a pointer after a 32-bit field, so its offset also checks the padding that aligns it.
SAME_FIELD (cc::EventParamValue, cookie, clap_event_param_value_t, cookie);
SAME_FIELD (cc::EventParamValue, noteId, clap_event_param_value_t, note_id);
SAME_FIELD (cc::EventParamValue, portIndex, clap_event_param_value_t, port_index);
SAME_FIELD (cc::EventParamValue, channel, clap_event_param_value_t, channel);
SAME_FIELD (cc::EventParamValue, key, clap_event_param_value_t, key);
SAME_FIELD (cc::EventParamValue, value, clap_event_param_value_t, value);

SAME_RECORD (cc::EventParamMod, clap_event_param_mod_t);
SAME_FIELD (cc::EventParamMod, paramId, clap_event_param_mod_t, param_id);
// With cookie, key and amount at the reference's offsets and the record at its size, the fields
// between and after them take the same space as the reference's.
SAME_FIELD (cc::EventParamMod, cookie, clap_event_param_mod_t, cookie);
SAME_FIELD (cc::EventParamMod, key, clap_event_param_mod_t, key);
SAME_FIELD (cc::EventParamMod, amount, clap_event_param_mod_t, amount);

// The gesture record is held to its size and its one field.
SAME_RECORD (cc::EventParamGesture, clap_event_param_gesture_t);
SAME_FIELD (cc::EventParamGesture, paramId, clap_event_param_gesture_t, param_id);

SAME_RECORD (cc::EventTransport, clap_event_transport_t);
// The transport record mixes 64-bit positions with 32-bit and 16-bit fields; each offset is
// compared, so padding in ours must fall where the reference has it.
SAME_FIELD (cc::EventTransport, flags, clap_event_transport_t, flags);
SAME_FIELD (cc::EventTransport, songPosBeats, clap_event_transport_t, song_pos_beats);
SAME_FIELD (cc::EventTransport, songPosSeconds, clap_event_transport_t, song_pos_seconds);
SAME_FIELD (cc::EventTransport, tempo, clap_event_transport_t, tempo);
SAME_FIELD (cc::EventTransport, tempoInc, clap_event_transport_t, tempo_inc);
SAME_FIELD (cc::EventTransport, loopStartBeats, clap_event_transport_t, loop_start_beats);
SAME_FIELD (cc::EventTransport, loopEndBeats, clap_event_transport_t, loop_end_beats);
SAME_FIELD (cc::EventTransport, loopStartSeconds, clap_event_transport_t, loop_start_seconds);
SAME_FIELD (cc::EventTransport, loopEndSeconds, clap_event_transport_t, loop_end_seconds);
SAME_FIELD (cc::EventTransport, barStart, clap_event_transport_t, bar_start);
SAME_FIELD (cc::EventTransport, barNumber, clap_event_transport_t, bar_number);
// Their field sizes are compared too, so a wider type for either fails even where the record's
// size held.
SAME_FIELD (cc::EventTransport, timeSigNumerator, clap_event_transport_t, tsig_num);
SAME_FIELD (cc::EventTransport, timeSigDenominator, clap_event_transport_t, tsig_denom);

SAME_RECORD (cc::EventMidi, clap_event_midi_t);
SAME_FIELD (cc::EventMidi, portIndex, clap_event_midi_t, port_index);
// data is an array, so the field's size compares its length as well: three bytes of MIDI message
// in both.
SAME_FIELD (cc::EventMidi, data, clap_event_midi_t, data);

// The sysex record holds a pointer to the bytes and their count, not the bytes themselves.
SAME_RECORD (cc::EventMidiSysex, clap_event_midi_sysex_t);
SAME_FIELD (cc::EventMidiSysex, portIndex, clap_event_midi_sysex_t, port_index);
SAME_FIELD (cc::EventMidiSysex, buffer, clap_event_midi_sysex_t, buffer);
SAME_FIELD (cc::EventMidiSysex, size, clap_event_midi_sysex_t, size);

SAME_RECORD (cc::EventMidi2, clap_event_midi2_t);
SAME_FIELD (cc::EventMidi2, portIndex, clap_event_midi2_t, port_index);
// The MIDI 2 data is an array of 32-bit words, and the field's size compares how many.
SAME_FIELD (cc::EventMidi2, data, clap_event_midi2_t, data);

// The event lists are tables of a context and functions the other side calls through; a misplaced
// slot would call the wrong one.
SAME_RECORD (cc::InputEvents, clap_input_events_t);
SAME_FIELD (cc::InputEvents, ctx, clap_input_events_t, ctx);
SAME_FIELD (cc::InputEvents, size, clap_input_events_t, size);
SAME_FIELD (cc::InputEvents, get, clap_input_events_t, get);
SAME_RECORD (cc::OutputEvents, clap_output_events_t);
SAME_FIELD (cc::OutputEvents, ctx, clap_output_events_t, ctx);
SAME_FIELD (cc::OutputEvents, tryPush, clap_output_events_t, try_push);

// Extensions.
SAME_RECORD (cc::AudioPortInfo, clap_audio_port_info_t);
SAME_FIELD (cc::AudioPortInfo, id, clap_audio_port_info_t, id);
// name is an array of the name size, so its field size checks the array's length as well as the
// constant compared further down.
SAME_FIELD (cc::AudioPortInfo, name, clap_audio_port_info_t, name);
SAME_FIELD (cc::AudioPortInfo, flags, clap_audio_port_info_t, flags);
SAME_FIELD (cc::AudioPortInfo, channelCount, clap_audio_port_info_t, channel_count);
SAME_FIELD (cc::AudioPortInfo, portType, clap_audio_port_info_t, port_type);
SAME_FIELD (cc::AudioPortInfo, inPlacePair, clap_audio_port_info_t, in_place_pair);
SAME_RECORD (cc::PluginAudioPorts, clap_plugin_audio_ports_t);
SAME_FIELD (cc::PluginAudioPorts, count, clap_plugin_audio_ports_t, count);
SAME_FIELD (cc::PluginAudioPorts, get, clap_plugin_audio_ports_t, get);

SAME_RECORD (cc::NotePortInfo, clap_note_port_info_t);
SAME_FIELD (cc::NotePortInfo, id, clap_note_port_info_t, id);
// The dialect fields are bit sets of the note dialect constants compared below.
SAME_FIELD (cc::NotePortInfo, supportedDialects, clap_note_port_info_t, supported_dialects);
SAME_FIELD (cc::NotePortInfo, preferredDialect, clap_note_port_info_t, preferred_dialect);
SAME_FIELD (cc::NotePortInfo, name, clap_note_port_info_t, name);
SAME_RECORD (cc::PluginNotePorts, clap_plugin_note_ports_t);
SAME_FIELD (cc::PluginNotePorts, count, clap_plugin_note_ports_t, count);
SAME_FIELD (cc::PluginNotePorts, get, clap_plugin_note_ports_t, get);

SAME_RECORD (cc::ParamInfo, clap_param_info_t);
SAME_FIELD (cc::ParamInfo, id, clap_param_info_t, id);
SAME_FIELD (cc::ParamInfo, flags, clap_param_info_t, flags);
SAME_FIELD (cc::ParamInfo, cookie, clap_param_info_t, cookie);
// name and module are fixed arrays of the name and path sizes; the double bounds after them must
// line up behind those arrays.
SAME_FIELD (cc::ParamInfo, name, clap_param_info_t, name);
SAME_FIELD (cc::ParamInfo, module, clap_param_info_t, module);
SAME_FIELD (cc::ParamInfo, minValue, clap_param_info_t, min_value);
SAME_FIELD (cc::ParamInfo, maxValue, clap_param_info_t, max_value);
SAME_FIELD (cc::ParamInfo, defaultValue, clap_param_info_t, default_value);
SAME_RECORD (cc::PluginParams, clap_plugin_params_t);
SAME_FIELD (cc::PluginParams, count, clap_plugin_params_t, count);
SAME_FIELD (cc::PluginParams, getInfo, clap_plugin_params_t, get_info);
SAME_FIELD (cc::PluginParams, getValue, clap_plugin_params_t, get_value);
SAME_FIELD (cc::PluginParams, valueToText, clap_plugin_params_t, value_to_text);
SAME_FIELD (cc::PluginParams, textToValue, clap_plugin_params_t, text_to_value);
// flush is the table's last slot, and the record's size leaves no room after it.
SAME_FIELD (cc::PluginParams, flush, clap_plugin_params_t, flush);
// The host's parameter table, called from our side.
SAME_RECORD (cc::HostParams, clap_host_params_t);
SAME_FIELD (cc::HostParams, rescan, clap_host_params_t, rescan);
SAME_FIELD (cc::HostParams, clear, clap_host_params_t, clear);
SAME_FIELD (cc::HostParams, requestFlush, clap_host_params_t, request_flush);

// save and load take the stream records checked above.
SAME_RECORD (cc::PluginState, clap_plugin_state_t);
SAME_FIELD (cc::PluginState, save, clap_plugin_state_t, save);
SAME_FIELD (cc::PluginState, load, clap_plugin_state_t, load);
SAME_RECORD (cc::HostState, clap_host_state_t);
SAME_FIELD (cc::HostState, markDirty, clap_host_state_t, mark_dirty);

// Each timer table is a few function pointers: onTimer on ours, register and unregister on the
// host's.
SAME_RECORD (cc::PluginTimerSupport, clap_plugin_timer_support_t);
SAME_FIELD (cc::PluginTimerSupport, onTimer, clap_plugin_timer_support_t, on_timer);
SAME_RECORD (cc::HostTimerSupport, clap_host_timer_support_t);
SAME_FIELD (cc::HostTimerSupport, registerTimer, clap_host_timer_support_t, register_timer);
SAME_FIELD (cc::HostTimerSupport, unregisterTimer, clap_host_timer_support_t, unregister_timer);

SAME_RECORD (cc::HostThreadCheck, clap_host_thread_check_t);
SAME_FIELD (cc::HostThreadCheck, isMainThread, clap_host_thread_check_t, is_main_thread);
SAME_FIELD (cc::HostThreadCheck, isAudioThread, clap_host_thread_check_t, is_audio_thread);

// The window record is an api string followed by a union; cocoa, x11, win32, ptr and uptr all
// share one offset, and their sizes are compared one by one, so each member is held to the width
// the reference gives it on the build's platform.
SAME_RECORD (cc::Window, clap_window_t);
SAME_FIELD (cc::Window, api, clap_window_t, api);
SAME_FIELD (cc::Window, cocoa, clap_window_t, cocoa);
SAME_FIELD (cc::Window, x11, clap_window_t, x11);
SAME_FIELD (cc::Window, win32, clap_window_t, win32);
SAME_FIELD (cc::Window, ptr, clap_window_t, ptr);
SAME_FIELD (cc::Window, uptr, clap_window_t, uptr);

SAME_RECORD (cc::GuiResizeHints, clap_gui_resize_hints_t);
SAME_FIELD (cc::GuiResizeHints, canResizeHorizontally, clap_gui_resize_hints_t, can_resize_horizontally);
SAME_FIELD (cc::GuiResizeHints, canResizeVertically, clap_gui_resize_hints_t, can_resize_vertically);
SAME_FIELD (cc::GuiResizeHints, preserveAspectRatio, clap_gui_resize_hints_t, preserve_aspect_ratio);
// Three bools come first and two 32-bit values after; aspectRatioWidth's offset checks the padding
// behind the bools, and the bools' field sizes hold each of ours to the reference's bool.
SAME_FIELD (cc::GuiResizeHints, aspectRatioWidth, clap_gui_resize_hints_t, aspect_ratio_width);
SAME_FIELD (cc::GuiResizeHints, aspectRatioHeight, clap_gui_resize_hints_t, aspect_ratio_height);

// The plug-in's GUI table has the most slots of any here, fifteen, each reached by position.
SAME_RECORD (cc::PluginGui, clap_plugin_gui_t);
SAME_FIELD (cc::PluginGui, isApiSupported, clap_plugin_gui_t, is_api_supported);
SAME_FIELD (cc::PluginGui, getPreferredApi, clap_plugin_gui_t, get_preferred_api);
SAME_FIELD (cc::PluginGui, create, clap_plugin_gui_t, create);
SAME_FIELD (cc::PluginGui, destroy, clap_plugin_gui_t, destroy);
SAME_FIELD (cc::PluginGui, setScale, clap_plugin_gui_t, set_scale);
SAME_FIELD (cc::PluginGui, getSize, clap_plugin_gui_t, get_size);
SAME_FIELD (cc::PluginGui, canResize, clap_plugin_gui_t, can_resize);
SAME_FIELD (cc::PluginGui, getResizeHints, clap_plugin_gui_t, get_resize_hints);
SAME_FIELD (cc::PluginGui, adjustSize, clap_plugin_gui_t, adjust_size);
SAME_FIELD (cc::PluginGui, setSize, clap_plugin_gui_t, set_size);
SAME_FIELD (cc::PluginGui, setParent, clap_plugin_gui_t, set_parent);
SAME_FIELD (cc::PluginGui, setTransient, clap_plugin_gui_t, set_transient);
SAME_FIELD (cc::PluginGui, suggestTitle, clap_plugin_gui_t, suggest_title);
SAME_FIELD (cc::PluginGui, show, clap_plugin_gui_t, show);
SAME_FIELD (cc::PluginGui, hide, clap_plugin_gui_t, hide);

// The host's GUI table: five functions reached by position.
SAME_RECORD (cc::HostGui, clap_host_gui_t);
SAME_FIELD (cc::HostGui, resizeHintsChanged, clap_host_gui_t, resize_hints_changed);
SAME_FIELD (cc::HostGui, requestResize, clap_host_gui_t, request_resize);
SAME_FIELD (cc::HostGui, requestShow, clap_host_gui_t, request_show);
SAME_FIELD (cc::HostGui, requestHide, clap_host_gui_t, request_hide);
SAME_FIELD (cc::HostGui, closed, clap_host_gui_t, closed);

// The reference copy predates posix-fd-support, so its records are only held to the shape the
// interface documents: tables of function pointers in the documented order.
static_assert (sizeof (cc::PluginPosixFdSupport) == sizeof (void*));
// The host's table has three slots; with unregisterFd two pointers in (16 bytes on a 64-bit
// build), it is the last of them.
static_assert (sizeof (cc::HostPosixFdSupport) == 3 * sizeof (void*));
static_assert (offsetof (cc::HostPosixFdSupport, unregisterFd) == 2 * sizeof (void*));
// The readiness flags are distinct single bits, so they can be combined in one mask and tested one
// by one.
static_assert (cc::posixFdRead == 1 && cc::posixFdWrite == 2 && cc::posixFdError == 4);

// Numeric constants.
SAME_VALUE (cc::invalidId, CLAP_INVALID_ID);
// nameSize and pathSize also set the lengths of the array fields above, whose field sizes are
// compared.
SAME_VALUE (cc::nameSize, CLAP_NAME_SIZE);
SAME_VALUE (cc::pathSize, CLAP_PATH_SIZE);
// Only major is compared: ours may declare a later minor version than the 1.1.1 reference, as
// paramIsEnum below shows.
SAME_VALUE (cc::interfaceVersion.major, CLAP_VERSION_MAJOR);
// Events of the core space carry this id in their header, alongside the type numbers below.
SAME_VALUE (cc::coreEventSpace, CLAP_CORE_EVENT_SPACE_ID);
SAME_VALUE (cc::eventIsLive, CLAP_EVENT_IS_LIVE);
SAME_VALUE (cc::eventDontRecord, CLAP_EVENT_DONT_RECORD);
// The numbers a header's type field carries; one that differed would have an event read through
// the wrong record.
SAME_VALUE (cc::eventNoteOn, CLAP_EVENT_NOTE_ON);
SAME_VALUE (cc::eventNoteOff, CLAP_EVENT_NOTE_OFF);
SAME_VALUE (cc::eventNoteChoke, CLAP_EVENT_NOTE_CHOKE);
SAME_VALUE (cc::eventNoteEnd, CLAP_EVENT_NOTE_END);
SAME_VALUE (cc::eventNoteExpression, CLAP_EVENT_NOTE_EXPRESSION);
SAME_VALUE (cc::eventParamValue, CLAP_EVENT_PARAM_VALUE);
SAME_VALUE (cc::eventParamMod, CLAP_EVENT_PARAM_MOD);
SAME_VALUE (cc::eventParamGestureBegin, CLAP_EVENT_PARAM_GESTURE_BEGIN);
SAME_VALUE (cc::eventParamGestureEnd, CLAP_EVENT_PARAM_GESTURE_END);
SAME_VALUE (cc::eventTransport, CLAP_EVENT_TRANSPORT);
SAME_VALUE (cc::eventMidi, CLAP_EVENT_MIDI);
SAME_VALUE (cc::eventMidiSysex, CLAP_EVENT_MIDI_SYSEX);
SAME_VALUE (cc::eventMidi2, CLAP_EVENT_MIDI2);
// The statuses a process call returns.
SAME_VALUE (cc::processError, CLAP_PROCESS_ERROR);
SAME_VALUE (cc::processContinue, CLAP_PROCESS_CONTINUE);
SAME_VALUE (cc::processContinueIfNotQuiet, CLAP_PROCESS_CONTINUE_IF_NOT_QUIET);
SAME_VALUE (cc::processTail, CLAP_PROCESS_TAIL);
SAME_VALUE (cc::processSleep, CLAP_PROCESS_SLEEP);
// Bits of the flags field in the audio port record.
SAME_VALUE (cc::audioPortIsMain, CLAP_AUDIO_PORT_IS_MAIN);
SAME_VALUE (cc::audioPortSupports64Bits, CLAP_AUDIO_PORT_SUPPORTS_64BITS);
SAME_VALUE (cc::audioPortPrefers64Bits, CLAP_AUDIO_PORT_PREFERS_64BITS);
SAME_VALUE (cc::audioPortRequiresCommonSampleSize, CLAP_AUDIO_PORT_REQUIRES_COMMON_SAMPLE_SIZE);
// Bits held in the note port record's dialect fields.
SAME_VALUE (cc::noteDialectClap, CLAP_NOTE_DIALECT_CLAP);
SAME_VALUE (cc::noteDialectMidi, CLAP_NOTE_DIALECT_MIDI);
SAME_VALUE (cc::noteDialectMidiMpe, CLAP_NOTE_DIALECT_MIDI_MPE);
SAME_VALUE (cc::noteDialectMidi2, CLAP_NOTE_DIALECT_MIDI2);
// Bits of the parameter info record's flags; each is compared, and the enum flag below rests on
// the last of them.
SAME_VALUE (cc::paramIsStepped, CLAP_PARAM_IS_STEPPED);
SAME_VALUE (cc::paramIsPeriodic, CLAP_PARAM_IS_PERIODIC);
SAME_VALUE (cc::paramIsHidden, CLAP_PARAM_IS_HIDDEN);
SAME_VALUE (cc::paramIsReadonly, CLAP_PARAM_IS_READONLY);
SAME_VALUE (cc::paramIsBypass, CLAP_PARAM_IS_BYPASS);
SAME_VALUE (cc::paramIsAutomatable, CLAP_PARAM_IS_AUTOMATABLE);
SAME_VALUE (cc::paramIsModulatable, CLAP_PARAM_IS_MODULATABLE);
SAME_VALUE (cc::paramRequiresProcess, CLAP_PARAM_REQUIRES_PROCESS);
// paramIsEnum came with 1.2: it must sit on the first bit the older flags leave free.
static_assert (cc::paramIsEnum == static_cast<uint32_t> (CLAP_PARAM_REQUIRES_PROCESS) << 1, "paramIsEnum");
// Rescan flags for the host's rescan; each of the four, rescanAll included, is compared on its
// own.
SAME_VALUE (cc::paramRescanValues, CLAP_PARAM_RESCAN_VALUES);
SAME_VALUE (cc::paramRescanText, CLAP_PARAM_RESCAN_TEXT);
SAME_VALUE (cc::paramRescanInfo, CLAP_PARAM_RESCAN_INFO);
SAME_VALUE (cc::paramRescanAll, CLAP_PARAM_RESCAN_ALL);
// Flags for the host's clear.
SAME_VALUE (cc::paramClearAll, CLAP_PARAM_CLEAR_ALL);
SAME_VALUE (cc::paramClearAutomations, CLAP_PARAM_CLEAR_AUTOMATIONS);
SAME_VALUE (cc::paramClearModulations, CLAP_PARAM_CLEAR_MODULATIONS);

// A version that the reference calls compatible is compatible for us too, and the other way round.
static_assert (cc::isCompatible (cc::interfaceVersion) && clap_version_is_compatible (CLAP_VERSION));
static_assert (cc::isCompatible ({ 1, 1, 1 }) == clap_version_is_compatible ({ 1, 1, 1 }));
// 0.9.0 lies before 1.0; the two must give the same answer there as well.
static_assert (cc::isCompatible ({ 0, 9, 0 }) == clap_version_is_compatible ({ 0, 9, 0 }));

// Each pair is compared by content, so ours may be a separate array holding the same characters.
TEST (ClapAbi, IdentifierStringsMatchTheReference)
{
    // One pair: our constant and the reference's.
    struct Case
    {
        const char* ours;
        const char* theirs;
    };
    // The factory id, the extension ids, the window API names, the port types and the feature
    // tags, each beside the reference's macro.
    const Case cases[] {
        { cc::pluginFactoryId, CLAP_PLUGIN_FACTORY_ID },
        { cc::extAudioPorts, CLAP_EXT_AUDIO_PORTS },
        { cc::extNotePorts, CLAP_EXT_NOTE_PORTS },
        { cc::extParams, CLAP_EXT_PARAMS },
        { cc::extState, CLAP_EXT_STATE },
        { cc::extTimerSupport, CLAP_EXT_TIMER_SUPPORT },
        { cc::extThreadCheck, CLAP_EXT_THREAD_CHECK },
        { cc::extGui, CLAP_EXT_GUI },
        { cc::windowApiWin32, CLAP_WINDOW_API_WIN32 },
        { cc::windowApiCocoa, CLAP_WINDOW_API_COCOA },
        { cc::windowApiX11, CLAP_WINDOW_API_X11 },
        { cc::windowApiWayland, CLAP_WINDOW_API_WAYLAND },
        { cc::portMono, CLAP_PORT_MONO },
        { cc::portStereo, CLAP_PORT_STEREO },
        { cc::featureInstrument, CLAP_PLUGIN_FEATURE_INSTRUMENT },
        { cc::featureStereo, CLAP_PLUGIN_FEATURE_STEREO },
    };
    // EXPECT_STREQ compares contents, treats two nulls as equal, and lets the loop go on after a
    // mismatch, so one run reports every string that differs.
    for (const auto& c : cases)
        EXPECT_STREQ (c.ours, c.theirs);
}
