#pragma once
// Session recording and playback: the pen and key packets sent to the
// handheld, each with its time since the start of the recording, kept in one
// fixed buffer of RecordedEvent records, and played back at their times: each
// wake-up of the playback timer sends every record that has fallen due, and
// the timer is then set for the next due time (playbackWaitMs).
//
// Who calls it: input forwarding (appendRecord, through emitPacket), the main
// window's timer 2 (playbackStep) and its Record, Play and Stop commands
// (startRecording, startPlayback, stopSession), and the close path
// (mustOfferSave). GUI thread only.
//
// Memory: `records` is RECORD_BUFFER_BYTES, allocated zero-filled by start-up
// (BlockAllocate) and released by shutdown; nothing here allocates. While it
// is null nothing is recorded or played.
#include <cstdint>

#include "protocol/command_packet.h"
#include "viewer/core/viewer_effects.h"

// Bytes 0-8 the packet as sent, 9-11 reserved (left zero), 12-15 elapsedMs.
constexpr uint32_t RECORD_SIZE = 16;
constexpr int32_t RECORD_CAPACITY = 10000;
constexpr uint32_t RECORD_BUFFER_BYTES = RECORD_SIZE * RECORD_CAPACITY;  // 160 000
constexpr uint32_t RECORD_ELAPSED_OFFSET = 12;

// The playback timer's longest wait (timer 2): its period while nothing
// plays, and the farthest ahead it is ever set, so a long gap in a recording
// is waited out in steps and a wrong clock never leaves playback asleep.
constexpr uint32_t PLAYBACK_TICK_MS = 55;

// Recordings live in this folder inside the program folder.
constexpr const char* RECORDINGS_FOLDER_NAME = "RECORDED_DATA";
// The save offer, on close and on stopping a recording.
constexpr const char* SAVE_QUESTION_TEXT = "Save the recorded data collected so far?";
constexpr const char* SAVE_QUESTION_CAPTION = "KESTRANE";

struct RecordedEvent {
  CommandPacket packet;
  uint8_t reserved[3] = {0, 0, 0};
  uint32_t elapsedMs = 0;
};

void SerializeRecordedEvent(const RecordedEvent& event, uint8_t out[RECORD_SIZE]);
RecordedEvent ParseRecordedEvent(const uint8_t bytes[RECORD_SIZE]);

enum class RecorderMode : uint8_t { Stopped, Recording, Playing };

struct RecorderState {
  RecorderMode sessionMode = RecorderMode::Stopped;
  uint8_t* records = nullptr;      // RECORD_BUFFER_BYTES, owned by start-up
  int32_t count = 0;               // records held, 0..RECORD_CAPACITY
  int32_t playPosition = 0;        // next record to play, 0..count
  uint32_t startTick = 0;          // tick count at the start of the recording or playback
};

// Stores one packet with the time since startTick (unsigned, so it survives the
// tick count wrapping). A full buffer takes no more; the caller still sends.
void appendRecord(RecorderState& state, const CommandPacket& packet, uint32_t nowTick);

// One wake-up of timer 2 while playing: sends, in order, every record whose
// time has come, measured from startTick (so a late wake-up never delays the
// records after it); asks stopPlayback once, in the step that sent the last
// record. Zero records: nothing is sent and nothing posted.
void playbackStep(RecorderState& state, const ViewerEffects& effects);

// How long the playback timer should wait from nowTick: until the next record
// falls due (0 when one is due now), at most PLAYBACK_TICK_MS, and
// PLAYBACK_TICK_MS while nothing is left to play.
uint32_t playbackWaitMs(const RecorderState& state, uint32_t nowTick);

// Record: a new recording from now on.
void startRecording(RecorderState& state, uint32_t nowTick);

// Play, with a recording already checked (ValidateRecording in
// recording_file.h; LoadRecordingForPlayback does both): copies its records
// into the buffer and starts playing from the first. `size` is a multiple of
// RECORD_SIZE and at most RECORD_BUFFER_BYTES; anything else changes nothing
// and returns false.
bool startPlayback(RecorderState& state, const uint8_t* recording, uint32_t size,
                   uint32_t nowTick);

// Stop. True when it ended a recording: the window then offers to save it
// (SAVE_QUESTION_TEXT, then the Save dialog and SaveRecordingFile). The
// records stay in the buffer either way.
bool stopSession(RecorderState& state);

// The close path: true while recording, when the window must ask
// SAVE_QUESTION_TEXT before closing. The close goes on whatever the answer.
bool mustOfferSave(const RecorderState& state);

// The bytes a save writes: the first count records.
uint32_t recordedBytes(const RecorderState& state);
